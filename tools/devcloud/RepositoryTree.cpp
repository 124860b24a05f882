/*
 * Keeps every node of a domain's repositories in one map by node ID, plus a map from repository ID
 * to root node ID. Each node records its parent ID and its children by name, and create, remove
 * and move update both sides so that parent walks and name lookups agree. Paths are built by
 * walking parent links upward and resolved by descending childrenByName from a root, with segments
 * escaped and unescaped by the PlatformText helpers. New IDs come from mCounter, which clear
 * resets; create, remove and move call markChanged, while clear and addRoot do not.
 */
#include "tools/devcloud/RepositoryTree.h"

#include "tools/devcloud/Clock.h"
#include "tools/devcloud/PlatformText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

using nlohmann::json;

namespace devcloud {

void RepositoryTree::clear()
{
    // Resetting the counter makes node IDs start over, so clear belongs with a reload of all
    // nodes.
    mCounter = 0;
    mRepoRoots.clear();
    mNodes.clear();
}

Node* RepositoryTree::find(const std::string& id)
{
    auto it = mNodes.find(id);
    return it == mNodes.end() ? nullptr : &it->second;
}

const Node* RepositoryTree::find(const std::string& id) const
{
    auto it = mNodes.find(id);
    return it == mNodes.end() ? nullptr : &it->second;
}

void RepositoryTree::addRoot(const std::string& repoid, const Node& root)
{
    mRepoRoots[repoid] = root.id;
    mNodes[root.id] = root;
}

std::string RepositoryTree::pathOf(const Node& node) const
{
    // A parentless node is a root, and its name is returned unescaped because repoOf uses a root's
    // name as the repository ID.
    if (node.parentId.empty())
        return node.name;
    auto parent = mNodes.find(node.parentId);
    // A dangling parent ID ends the walk, so the path then begins with this node's escaped name.
    if (parent == mNodes.end())
        return escapeSegment(node.name);
    return pathOf(parent->second) + "/" + escapeSegment(node.name);
}

std::string RepositoryTree::repoOf(const Node& node) const
{
    const Node* n = &node;
    while (!n->parentId.empty()) {
        auto parent = mNodes.find(n->parentId);
        if (parent == mNodes.end())
            break;
        n = &parent->second;
    }
    return n->name;
}

std::optional<std::string> RepositoryTree::resolve(const std::string& reference, bool* malformed) const
{
    if (malformed)
        *malformed = false;
    std::string ref = reference;
    // The scheme test is case-sensitive, but the search for the content prefix uses a lowercased
    // copy; tolower keeps the length, so the offset still fits the original text.
    if (ref.rfind("https://", 0) == 0 || ref.rfind("http://", 0) == 0) {
        std::string lower = ref;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        size_t at = lower.find("/content/v0/");
        if (at == std::string::npos) {
            if (malformed)
                *malformed = true;
            return std::nullopt;
        }
        ref = ref.substr(at + 12);
        ref = ref.substr(0, ref.find_first_of("?#"));
    }
    if (ref.empty()) {
        if (malformed)
            *malformed = true;
        return std::nullopt;
    }
    // An exact node ID is accepted before the text is parsed as a path.
    if (mNodes.count(ref))
        return ref;
    auto parts = splitSlash(ref);
    // One trailing slash is allowed ("r1/Docs/"), but an empty part anywhere else, as in
    // "r1//Docs", makes the reference malformed.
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
    // An unknown repository or a missing child returns nullopt with malformed still false, which
    // tells a well-formed but absent path apart from bad text.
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

bool RepositoryTree::splitPath(const std::string& path, std::string& parentId, std::string& name) const
{
    std::string p = path;
    // "r1" and "/x" have no parent part and fail. "r1/Docs/a%20b" resolves "r1/Docs" as the parent
    // and decodes the last name, which does not need to exist yet.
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

std::string RepositoryTree::newNodeId(const std::string& repoid)
{
    char buf[32];
    // The pre-increment makes the first ID use 1. A counter that reaches 26 gives "r1-n000000001a"
    // for repository "r1", always ten hex digits wide.
    std::snprintf(buf, sizeof buf, "n%010llx", static_cast<unsigned long long>(++mCounter));
    return repoid + "-" + buf;
}

Node& RepositoryTree::ensureFolderPath(const std::string& repoid, const std::vector<std::string>& names)
{
    // at() throws std::out_of_range for an unknown repository. Existing children are reused
    // whatever their nodeType, and missing folders are created as owned by "devcloud".
    Node* current = &mNodes.at(mRepoRoots.at(repoid));
    for (const auto& name : names) {
        auto child = current->childrenByName.find(name);
        if (child != current->childrenByName.end())
            current = &mNodes.at(child->second);
        else
            current = &create(current->id, name, "Folder", {{"type", "FOLDER"}}, "devcloud");
    }
    return *current;
}

Node& RepositoryTree::create(const std::string& parentId, const std::string& name, const std::string& nodeType,
                             const json& properties, const std::string& userid)
{
    // at() throws for a missing parent before anything is changed.
    Node& parent = mNodes.at(parentId);
    Node node;
    // The ID prefix is the repository of the parent's root, so copies into another repository get
    // that repository's prefix.
    node.id = newNodeId(repoOf(parent));
    node.name = name;
    node.nodeType = nodeType;
    node.parentId = parentId;
    // Non-object properties become an empty object, so node.properties is always an object.
    node.properties = properties.is_object() ? properties : json::object();
    node.createdBy = node.ownedBy = userid;
    node.creationDate = node.modificationDate = Clock::now();
    parent.childrenByName[name] = node.id;
    markChanged();
    // Returns a reference into mNodes, which later insertions into the std::map do not invalidate.
    return mNodes[node.id] = node;
}

void RepositoryTree::remove(const std::string& id)
{
    auto it = mNodes.find(id);
    if (it == mNodes.end())
        return;
    // The children are copied first because each recursive remove erases its own entry from this
    // node's childrenByName while the loop runs.
    auto children = it->second.childrenByName;
    for (const auto& [name, child] : children)
        remove(child);
    // The iterator `it` stays valid here because erasing other std::map elements leaves it
    // untouched.
    auto parent = mNodes.find(it->second.parentId);
    if (parent != mNodes.end())
        parent->second.childrenByName.erase(it->second.name);
    mNodes.erase(id);
    markChanged();
}

void RepositoryTree::move(const std::string& id, const std::string& newParentId, const std::string& newName)
{
    Node& node = mNodes.at(id);
    // newParentId must exist and lie outside the node's own subtree, which isAncestor tests.
    // Otherwise the tree gains a cycle. at() throws for a missing node or parent.
    mNodes.at(node.parentId).childrenByName.erase(node.name);
    node.parentId = newParentId;
    node.name = newName;
    node.modificationDate = Clock::now();
    mNodes.at(newParentId).childrenByName[newName] = id;
    markChanged();
}

std::string RepositoryTree::copy(const std::string& id, const std::string& targetParentId, const std::string& name,
                                 bool copyContent, bool copyProperties, const std::string& userid)
{
    // The source is taken by value because create inserts into mNodes. The loop then walks this
    // snapshot of the children, so copying a folder into itself never visits the new copy.
    Node source = mNodes.at(id);
    Node& duplicate = create(targetParentId, name, source.nodeType,
                             copyProperties ? source.properties : json{{"type", source.nodeType}}, userid);
    std::string copyId = duplicate.id;
    duplicate.fields = source.fields;
    if (copyContent) {
        duplicate.blob = source.blob;
        duplicate.contentLength = source.contentLength;
        // The copy gets version 1 when there is content and 0 when the blob is empty. Without
        // copyContent, the version stays at the Node default.
        duplicate.version = source.blob.empty() ? 0 : 1;
    }
    for (const auto& [childName, childId] : source.childrenByName)
        copy(childId, copyId, childName, copyContent, copyProperties, userid);
    return copyId;
}

bool RepositoryTree::isAncestor(const std::string& ancestorId, const std::string& id) const
{
    std::string current = id;
    // A node counts as its own ancestor. The walk stops at a root (empty parent) or at an ID that
    // is not in the map.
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

} // namespace devcloud
