/*
 * Holds one platform domain's users, organizations, tokens, web sessions, hops, preferences,
 * repository nodes and uploads in maps, and answers lookups and changes on them. Nodes form one
 * tree per repository: each repoid maps to a root id, each node names its parent by id and each
 * parent indexes its children by name. resolve() walks childrenByName down from a root, while
 * pathOf() and repoOf() follow parentId upward. createNode, moveNode and removeNode update both
 * links together. Changes to saved data set mDirty; hops and uploads are kept only in memory and
 * never set it.
 */
#include "tools/devcloud/PlatformState.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>

using nlohmann::json;

namespace devcloud {
namespace {

// A hop stays usable for 600 seconds after it is added.
constexpr int64_t kHopLifetimeSec = 600;

int64_t epochSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string prefKey(const std::string& org, const std::string& userid, const std::string& app)
{
    // Newlines separate the parts, so ("a","bc") and ("ab","c") give different keys as long as no
    // part contains a newline.
    return org + "\n" + userid + "\n" + app;
}

} // namespace

PlatformState::PlatformState(std::string domain, std::string blobDir)
    : mDomain(std::move(domain))
    , mBlobDir(std::move(blobDir))
{
}

const User* PlatformState::userById(const std::string& userid) const
{
    auto it = mUsers.find(userid);
    return it == mUsers.end() ? nullptr : &it->second;
}

const User* PlatformState::userByLogin(const std::string& login) const
{
    // Linear scan; the argument may match either the login or a non-empty email. If several users
    // match, the first in mUsers order wins.
    for (const auto& [id, user] : mUsers)
        if (user.login == login || (!user.email.empty() && user.email == login))
            return &user;
    return nullptr;
}

const Organization* PlatformState::organization(const std::string& accountNumber) const
{
    auto it = mOrganizations.find(accountNumber);
    return it == mOrganizations.end() ? nullptr : &it->second;
}

const Organization* PlatformState::organizationByRepo(const std::string& repoid) const
{
    // Linear scan; if several organizations share a repoid, the first in account-number order
    // wins.
    for (const auto& [account, org] : mOrganizations)
        if (org.repoid == repoid)
            return &org;
    return nullptr;
}

bool PlatformState::userInOrganization(const User& user, const std::string& accountNumber) const
{
    return std::find(user.organizations.begin(), user.organizations.end(), accountNumber) != user.organizations.end();
}

bool PlatformState::userSeesRepo(const User& user, const std::string& repoid) const
{
    // A user sees a repository only through membership in its organization; an unknown repoid
    // gives false.
    const Organization* org = organizationByRepo(repoid);
    return org && userInOrganization(user, org->accountNumber);
}

std::string PlatformState::issueToken(const std::string& userid, const std::string& logTag)
{
    TokenRecord rec;
    rec.token = "kdc" + randomHex(24);
    rec.userid = userid;
    rec.sessionId = "s-" + randomHex(8);
    rec.logTag = logTag;
    // Creation and refresh times start equal; userForToken() later advances refreshTime.
    rec.creationTime = rec.refreshTime = now();
    mTokens[rec.token] = rec;
    mDirty = true;
    return rec.token;
}

TokenRecord* PlatformState::token(const std::string& token)
{
    auto it = mTokens.find(token);
    return it == mTokens.end() ? nullptr : &it->second;
}

const User* PlatformState::userForToken(const std::string& tok)
{
    TokenRecord* rec = token(tok);
    // Invalidated tokens stay in the map but no longer resolve to a user.
    if (!rec || !rec->valid)
        return nullptr;
    rec->refreshTime = now();
    return userById(rec->userid);
}

std::vector<const TokenRecord*> PlatformState::tokensOf(const std::string& userid) const
{
    std::vector<const TokenRecord*> out;
    for (const auto& [tok, rec] : mTokens)
        if (rec.userid == userid && rec.valid)
            out.push_back(&rec);
    // Only valid tokens, oldest first; creation times are compared as strings.
    std::sort(out.begin(), out.end(),
              [](const TokenRecord* a, const TokenRecord* b) { return a->creationTime < b->creationTime; });
    return out;
}

// Tokens are marked invalid rather than erased, so they remain in snapshots. mDirty is set even
// when the count is 0.
int PlatformState::invalidateTokensOf(const std::string& userid)
{
    int count = 0;
    for (auto& [tok, rec] : mTokens) {
        if (rec.userid == userid && rec.valid) {
            rec.valid = false;
            ++count;
        }
    }
    mDirty = true;
    return count;
}

std::string PlatformState::startWebSession(const std::string& userid)
{
    std::string cookie = "ws" + randomHex(20);
    mWebSessions[cookie] = userid;
    mDirty = true;
    return cookie;
}

const User* PlatformState::userForWebSession(const std::string& cookie) const
{
    auto it = mWebSessions.find(cookie);
    return it == mWebSessions.end() ? nullptr : userById(it->second);
}

void PlatformState::endWebSessionsOf(const std::string& userid)
{
    for (auto it = mWebSessions.begin(); it != mWebSessions.end();)
        it = it->second == userid ? mWebSessions.erase(it) : std::next(it);
    mDirty = true;
}

// Expired hops are pruned on each add. Example: a hop added at t=1000 expires at 1600; hop() still
// returns it at 1600 but not at 1601.
std::string PlatformState::addHop(const std::string& userid, const std::string& target, const std::string& recover)
{
    int64_t t = epochSeconds();
    for (auto it = mHops.begin(); it != mHops.end();)
        it = it->second.expires < t ? mHops.erase(it) : std::next(it);
    std::string id = "h" + randomHex(16);
    mHops[id] = Hop{userid, target, recover, t + kHopLifetimeSec};
    return id;
}

std::optional<Hop> PlatformState::hop(const std::string& id) const
{
    auto it = mHops.find(id);
    if (it == mHops.end() || it->second.expires < epochSeconds())
        return std::nullopt;
    return it->second;
}

json* PlatformState::preferences(const std::string& org, const std::string& userid, const std::string& app)
{
    auto it = mPreferences.find(prefKey(org, userid, app));
    // The pointer stays valid until the entry is erased; without an entry the result is nullptr.
    return it == mPreferences.end() ? nullptr : &it->second;
}

void PlatformState::setPreferences(const std::string& org, const std::string& userid, const std::string& app,
                                   json value)
{
    mPreferences[prefKey(org, userid, app)] = std::move(value);
    mDirty = true;
}

bool PlatformState::erasePreferences(const std::string& org, const std::string& userid, const std::string& app)
{
    // mDirty is set even when nothing is erased.
    mDirty = true;
    return mPreferences.erase(prefKey(org, userid, app)) > 0;
}

Node* PlatformState::node(const std::string& id)
{
    auto it = mNodes.find(id);
    return it == mNodes.end() ? nullptr : &it->second;
}

std::string PlatformState::pathOf(const Node& node) const
{
    // A root contributes its name (the repoid) unescaped, and every other segment is escaped. If a
    // parent is missing, the path starts at that node's escaped name.
    if (node.parentId.empty())
        return node.name;
    auto parent = mNodes.find(node.parentId);
    if (parent == mNodes.end())
        return escapeSegment(node.name);
    return pathOf(parent->second) + "/" + escapeSegment(node.name);
}

std::string PlatformState::repoOf(const Node& node) const
{
    const Node* n = &node;
    // Climbs to the topmost reachable node and returns its name, which for a complete chain is the
    // repoid.
    while (!n->parentId.empty()) {
        auto parent = mNodes.find(n->parentId);
        if (parent == mNodes.end())
            break;
        n = &parent->second;
    }
    return n->name;
}

// Accepts a node id, a "repoid/escaped/names" path, or an http(s) URL containing "/content/v0/" in
// any letter case, with the part after it treated as an id or path. malformed reports a bad
// reference, while nullopt with malformed false means well-formed but not found.
std::optional<std::string> PlatformState::resolve(const std::string& reference, bool* malformed) const
{
    if (malformed)
        *malformed = false;
    std::string ref = reference;
    if (ref.rfind("https://", 0) == 0 || ref.rfind("http://", 0) == 0) {
        std::string lower = ref;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        size_t at = lower.find("/content/v0/");
        if (at == std::string::npos) {
            if (malformed)
                *malformed = true;
            return std::nullopt;
        }
        // Adding 12 skips the 12 characters of "/content/v0/"; the lowercase copy only locates it,
        // so the reference keeps its case. Query and fragment are cut off.
        ref = ref.substr(at + 12);
        ref = ref.substr(0, ref.find_first_of("?#"));
    }
    if (ref.empty()) {
        if (malformed)
            *malformed = true;
        return std::nullopt;
    }
    // An exact node id is tried before any path reading.
    if (mNodes.count(ref))
        return ref;
    auto parts = splitSlash(ref);
    // One trailing empty segment is dropped, so "R/a/" resolves like "R/a"; empty or undecodable
    // segments elsewhere, as in "R//a", are malformed.
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    std::vector<std::string> names;
    for (const auto& part : parts) {
        std::string name;
        if (part.empty() || !unescapeSegment(part, name) || name.empty()) {
            if (malformed)
                *malformed = true;
            return std::nullopt;
        }
        names.push_back(name);
    }
    auto root = mRepoRoots.find(names.front());
    if (root == mRepoRoots.end())
        return std::nullopt;
    const Node* current = &mNodes.at(root->second);
    for (size_t i = 1; i < names.size(); ++i) {
        auto child = current->childrenByName.find(names[i]);
        if (child == current->childrenByName.end())
            return std::nullopt;
        current = &mNodes.at(child->second);
    }
    return current->id;
}

// Example: "R/a/new" gives the id of R/a and the name "new"; only the parent has to exist. A
// reference without a slash after its first character, such as "R", fails, so no root can be
// named.
bool PlatformState::splitPath(const std::string& path, std::string& parentId, std::string& name) const
{
    std::string p = path;
    if (!p.empty() && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    if (!unescapeSegment(p.substr(slash + 1), name) || name.empty())
        return false;
    auto parent = resolve(p.substr(0, slash));
    if (!parent)
        return false;
    parentId = *parent;
    return true;
}

std::string PlatformState::newNodeId(const std::string& repoid)
{
    char buf[32];
    // The counter is incremented first, so ids start at 1. Counter 255 gives repoid +
    // "-n00000000ff".
    std::snprintf(buf, sizeof buf, "n%010llx", static_cast<unsigned long long>(++mCounter));
    return repoid + "-" + buf;
}

std::string PlatformState::newBlobName()
{
    return "b" + randomHex(12);
}

// Creates any missing folder as a "Folder" node owned by "devcloud". at() throws std::out_of_range
// for an unknown repoid.
Node& PlatformState::ensureFolderPath(const std::string& repoid, const std::vector<std::string>& names)
{
    Node* current = &mNodes.at(mRepoRoots.at(repoid));
    for (const auto& name : names) {
        auto child = current->childrenByName.find(name);
        if (child != current->childrenByName.end())
            current = &mNodes.at(child->second);
        else
            current = &createNode(current->id, name, "Folder", {{"type", "FOLDER"}}, "devcloud");
    }
    return *current;
}

Node& PlatformState::createNode(const std::string& parentId, const std::string& name, const std::string& nodeType,
                                const json& properties, const std::string& userid)
{
    // at() throws when the parent is unknown. The parent's entry for this name is overwritten with
    // the new id.
    Node& parent = mNodes.at(parentId);
    Node node;
    node.id = newNodeId(repoOf(parent));
    node.name = name;
    node.nodeType = nodeType;
    node.parentId = parentId;
    node.properties = properties.is_object() ? properties : json::object();
    node.createdBy = node.ownedBy = userid;
    node.creationDate = node.modificationDate = now();
    parent.childrenByName[name] = node.id;
    mDirty = true;
    return mNodes[node.id] = node;
}

void PlatformState::removeNode(const std::string& id)
{
    auto it = mNodes.find(id);
    if (it == mNodes.end())
        return;
    // The child list is copied because each recursive call erases its own entry from this node's
    // childrenByName.
    auto children = it->second.childrenByName;
    for (const auto& [name, child] : children)
        removeNode(child);
    // Only descendants were erased above, so it still points at this node here.
    auto parent = mNodes.find(it->second.parentId);
    if (parent != mNodes.end())
        parent->second.childrenByName.erase(it->second.name);
    mNodes.erase(id);
    mDirty = true;
}

// Nothing is checked here: at() throws for unknown ids, and moving a node under its own subtree or
// onto a taken name is left to callers. isAncestor() is there for the first check.
void PlatformState::moveNode(const std::string& id, const std::string& newParentId, const std::string& newName)
{
    Node& node = mNodes.at(id);
    mNodes.at(node.parentId).childrenByName.erase(node.name);
    node.parentId = newParentId;
    node.name = newName;
    node.modificationDate = now();
    mNodes.at(newParentId).childrenByName[newName] = id;
    mDirty = true;
}

std::string PlatformState::copyTree(const std::string& id, const std::string& targetParentId, const std::string& name,
                                    bool copyContent, bool copyProperties, const std::string& userid)
{
    // Taken by value, so the child list iterated below is fixed before any new node is added.
    Node source = mNodes.at(id);
    Node& copy = createNode(targetParentId, name, source.nodeType,
                            copyProperties ? source.properties : json{{"type", source.nodeType}}, userid);
    std::string copyId = copy.id;
    // Index fields are always copied. With copyContent, the copy shares the source's blob file by
    // name, and version restarts at 1 when there is content. Without it, the copy has no blob and
    // version 0.
    copy.fields = source.fields;
    if (copyContent) {
        copy.blob = source.blob;
        copy.contentLength = source.contentLength;
        copy.version = source.blob.empty() ? 0 : 1;
    }
    for (const auto& [childName, childId] : source.childrenByName)
        copyTree(childId, copyId, childName, copyContent, copyProperties, userid);
    return copyId;
}

bool PlatformState::isAncestor(const std::string& ancestorId, const std::string& id) const
{
    // Walks up the parent chain from id; a node counts as its own ancestor.
    std::string current = id;
    while (!current.empty()) {
        if (current == ancestorId)
            return true;
        auto it = mNodes.find(current);
        if (it == mNodes.end())
            return false;
        current = it->second.parentId;
    }
    return false;
}

std::string PlatformState::startUpload(const std::string& nodeId, const std::string& userid)
{
    // Uploads live only in memory and do not set mDirty; each one is given a fresh blob name.
    std::string id = "u" + randomHex(16);
    mUploads[id] = Upload{nodeId, userid, newBlobName(), 0, false};
    return id;
}

Upload* PlatformState::upload(const std::string& id)
{
    auto it = mUploads.find(id);
    return it == mUploads.end() ? nullptr : &it->second;
}

void PlatformState::finishUpload(const std::string& id)
{
    // Only the record is dropped; its blob file is left as it is.
    mUploads.erase(id);
}

json PlatformState::nodeDocument(const Node& node) const
{
    // Starts from the node's index fields, then overwrites the standard keys, so a field named
    // "path" is replaced.
    json doc = node.fields;
    doc["nodeId"] = node.id;
    doc["path"] = pathOf(node);
    doc["name"] = node.name;
    doc["nodeType"] = node.nodeType;
    doc["parentNodeId"] = node.parentId;
    doc["createdBy"] = node.createdBy;
    doc["creationDate"] = node.creationDate;
    doc["modificationDate"] = node.modificationDate;
    return doc;
}

std::vector<json> PlatformState::searchDocuments(const User& user, const std::string& repoFilter) const
{
    std::vector<json> docs;
    for (const auto& [repo, rootId] : mRepoRoots) {
        // Covers every node of each repository the user sees, or of repoFilter alone, with parents
        // before children.
        if ((!repoFilter.empty() && repo != repoFilter) || !userSeesRepo(user, repo))
            continue;
        std::function<void(const Node&)> walk = [&](const Node& n) {
            docs.push_back(nodeDocument(n));
            for (const auto& [name, child] : n.childrenByName)
                walk(mNodes.at(child));
        };
        walk(mNodes.at(rootId));
    }
    // Only an unfiltered search adds one document per user, for all users whatever their
    // organizations, with path "users/" plus the escaped login.
    if (repoFilter.empty()) {
        for (const auto& [id, u] : mUsers)
            docs.push_back({{"nodeId", u.userid},
                            {"path", "users/" + escapeSegment(u.login)},
                            {"name", u.login},
                            {"nodeType", "User"},
                            {"parentNodeId", ""},
                            {"kc_s@userid", u.userid},
                            {"kc_s@email", u.email},
                            {"kc_s@surName", u.lastName},
                            {"kc_s@firstName", u.firstName},
                            {"kc_s@displayName", u.displayName}});
    }
    return docs;
}

} // namespace devcloud
