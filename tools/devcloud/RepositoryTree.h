#pragma once

#include "tools/devcloud/PlatformRecords.h"
#include "tools/devcloud/SnapshotPart.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devcloud {

// The repository tree of a platform domain: one root per organization's repository, folders and documents
// below it, each node by ID and by name under its parent.
class RepositoryTree : public SnapshotPart {
public:
    // Blob file names and the bytes a seed gives inline for them.
    using Content = std::vector<std::pair<std::string, std::string>>;

    void clear();
    Node* find(const std::string& id);
    const Node* find(const std::string& id) const;
    const std::map<std::string, Node>& nodes() const { return mNodes; }
    // Repository ID -> root node ID.
    const std::map<std::string, std::string>& roots() const { return mRepoRoots; }

    std::string pathOf(const Node& node) const; // escaped path, first part the repository ID
    std::string repoOf(const Node& node) const; // repository ID of the node's root
    // A node ID, an escaped path, or a node URI; nullopt when the text is malformed.
    std::optional<std::string> resolve(const std::string& reference, bool* malformed = nullptr) const;
    // The parent that a path names and the decoded last name; false when the text is no path.
    bool splitPath(const std::string& path, std::string& parentId, std::string& name) const;
    bool isAncestor(const std::string& ancestorId, const std::string& id) const;

    void addRoot(const std::string& repoid, const Node& root);
    // The folder at `names` under the repository's root, created where missing.
    Node& ensureFolderPath(const std::string& repoid, const std::vector<std::string>& names);
    Node& create(const std::string& parentId, const std::string& name, const std::string& nodeType,
                 const nlohmann::json& properties, const std::string& userid);
    void remove(const std::string& id);
    void move(const std::string& id, const std::string& newParentId, const std::string& newName);
    std::string copy(const std::string& id, const std::string& targetParentId, const std::string& name,
                     bool copyContent, bool copyProperties, const std::string& userid);

    // The nodes of a seed or snapshot, and the counter that numbers new nodes (PlatformSeed.cpp).
    void setCounter(uint64_t counter) { mCounter = counter; }
    uint64_t counter() const { return mCounter; }
    void loadEntries(const nlohmann::json& seed, Content& content);
    nlohmann::json entries() const;

private:
    std::string newNodeId(const std::string& repoid);

    uint64_t mCounter = 0;
    std::map<std::string, std::string> mRepoRoots; // repo ID -> root node ID
    std::map<std::string, Node> mNodes;
};

} // namespace devcloud
