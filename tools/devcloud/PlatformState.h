#pragma once

#include "tools/devcloud/PlatformRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devcloud {

// "a/b/c" as its parts, empty ones included.
std::vector<std::string> splitSlash(const std::string& text);

// All data of one platform domain: people, organizations, the repository tree, tokens and web sessions.
// Not thread-safe by itself: callers hold mutex() for every access.
class PlatformState {
public:
    PlatformState(std::string domain, std::string blobDir);

    std::mutex& mutex() { return mMutex; }
    const std::string& domain() const { return mDomain; }
    void setDomain(std::string domain) { mDomain = std::move(domain); }
    const std::string& blobDir() const { return mBlobDir; }

    // Replaces everything with the seed (or a saved snapshot, which uses the same format); writes no file. The
    // content the seed gives inline waits in takeSeedContent() for the caller to store (PlatformSeed.cpp).
    void load(const nlohmann::json& seed);
    nlohmann::json snapshot() const;
    // Blob file names under blobDir() and their bytes, from the last load(); empties the list.
    std::vector<std::pair<std::string, std::string>> takeSeedContent();
    bool dirty() const { return mDirty; }
    void markDirty() { mDirty = true; }
    void markClean() { mDirty = false; }

    // People and organizations.
    const User* userById(const std::string& userid) const;
    const User* userByLogin(const std::string& login) const;
    const Organization* organization(const std::string& accountNumber) const;
    const Organization* organizationByRepo(const std::string& repoid) const;
    const std::map<std::string, User>& users() const { return mUsers; }
    bool userInOrganization(const User& user, const std::string& accountNumber) const;
    bool userSeesRepo(const User& user, const std::string& repoid) const;

    // API tokens.
    std::string issueToken(const std::string& userid, const std::string& logTag);
    TokenRecord* token(const std::string& token);
    const User* userForToken(const std::string& token);
    std::vector<const TokenRecord*> tokensOf(const std::string& userid) const;
    int invalidateTokensOf(const std::string& userid);
    const std::map<std::string, TokenRecord>& tokens() const { return mTokens; }

    // Browser sessions behind the "DIREVIDODEDE" cookie.
    std::string startWebSession(const std::string& userid);
    const User* userForWebSession(const std::string& cookie) const;
    void endWebSessionsOf(const std::string& userid);

    // Hop links.
    std::string addHop(const std::string& userid, const std::string& target, const std::string& recover);
    std::optional<Hop> hop(const std::string& id) const;

    // Application preferences per organization, user and application.
    nlohmann::json* preferences(const std::string& org, const std::string& userid, const std::string& app);
    void setPreferences(const std::string& org, const std::string& userid, const std::string& app,
                        nlohmann::json value);
    bool erasePreferences(const std::string& org, const std::string& userid, const std::string& app);

    // Repository tree.
    Node* node(const std::string& id);
    const std::map<std::string, Node>& nodes() const { return mNodes; }
    std::string pathOf(const Node& node) const; // escaped path, first part the repository ID
    std::string repoOf(const Node& node) const; // repository ID of the node's root
    // A node ID, an escaped path, or a node URI; nullopt when the text is malformed.
    std::optional<std::string> resolve(const std::string& reference, bool* malformed = nullptr) const;
    // The parent that a path names and the decoded last name; false when the text is no path.
    bool splitPath(const std::string& path, std::string& parentId, std::string& name) const;
    Node& createNode(const std::string& parentId, const std::string& name, const std::string& nodeType,
                     const nlohmann::json& properties, const std::string& userid);
    void removeNode(const std::string& id);
    void moveNode(const std::string& id, const std::string& newParentId, const std::string& newName);
    std::string copyTree(const std::string& id, const std::string& targetParentId, const std::string& name,
                         bool copyContent, bool copyProperties, const std::string& userid);
    bool isAncestor(const std::string& ancestorId, const std::string& id) const;

    // Content uploads.
    std::string startUpload(const std::string& nodeId, const std::string& userid);
    Upload* upload(const std::string& id);
    void finishUpload(const std::string& id);
    std::string newBlobName();

    // Search documents: one per node plus one per user.
    std::vector<nlohmann::json> searchDocuments(const User& user, const std::string& repoFilter) const;

    static std::string escapeSegment(const std::string& name);
    static bool unescapeSegment(const std::string& text, std::string& out);
    // The same path with every part escaped the way node paths are written, for comparing paths.
    static std::string canonicalPath(const std::string& path);
    static std::string now();
    static std::string randomHex(size_t bytes);

private:
    void loadNodes(const nlohmann::json& seed);
    nlohmann::json nodeEntries() const;
    std::string newNodeId(const std::string& repoid);
    nlohmann::json nodeDocument(const Node& node) const;
    Node& ensureFolderPath(const std::string& repoid, const std::vector<std::string>& names);

    mutable std::mutex mMutex;
    std::string mDomain;
    std::string mBlobDir;
    bool mDirty = false;
    uint64_t mCounter = 0;
    std::map<std::string, User> mUsers;
    std::map<std::string, Organization> mOrganizations;
    std::map<std::string, std::string> mRepoRoots; // repo ID -> root node ID
    std::map<std::string, Node> mNodes;
    std::map<std::string, TokenRecord> mTokens;
    std::map<std::string, std::string> mWebSessions; // cookie -> user ID
    std::map<std::string, Hop> mHops;
    std::map<std::string, Upload> mUploads;
    std::map<std::string, nlohmann::json> mPreferences; // org + "\n" + user + "\n" + app
    std::vector<std::pair<std::string, std::string>> mSeedContent;
};

} // namespace devcloud
