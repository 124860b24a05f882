/*
 * Builds the flat JSON documents that search queries are matched against. For each repository that
 * passes the filter and the user's visibility, it walks the tree depth first from the root,
 * children in name order, and turns each node into one document. An unfiltered search also adds
 * one document per user in the table.
 */
#include "tools/devcloud/SearchDocuments.h"

#include "tools/devcloud/PlatformText.h"

#include <functional>

using nlohmann::json;

namespace devcloud {
namespace {

json nodeDocument(const RepositoryTree& tree, const Node& node)
{
    // Starts from the node's own fields so custom fields are searchable, then the standard keys
    // overwrite any field of the same name.
    json doc = node.fields;
    doc["nodeId"] = node.id;
    doc["path"] = tree.pathOf(node);
    doc["name"] = node.name;
    doc["nodeType"] = node.nodeType;
    doc["parentNodeId"] = node.parentId;
    doc["createdBy"] = node.createdBy;
    doc["creationDate"] = node.creationDate;
    doc["modificationDate"] = node.modificationDate;
    return doc;
}

} // namespace

std::vector<json> searchDocuments(const RepositoryTree& tree, const UserTable& users,
                                  const OrganizationTable& organizations, const User& user,
                                  const std::string& repoFilter)
{
    std::vector<json> docs;
    for (const auto& [repo, rootId] : tree.roots()) {
        // Both the repository filter and OrganizationTable::userSeesRepo must pass; otherwise the
        // whole repository is skipped.
        if ((!repoFilter.empty() && repo != repoFilter) || !organizations.userSeesRepo(user, repo))
            continue;
        // A std::function is needed so the lambda can call itself for each child.
        std::function<void(const Node&)> walk = [&](const Node& n) {
            docs.push_back(nodeDocument(tree, n));
            for (const auto& [name, child] : n.childrenByName)
                walk(tree.nodes().at(child));
        };
        walk(tree.nodes().at(rootId));
    }
    if (repoFilter.empty()) {
        // User documents are added for every user in the table, with no visibility check, and only
        // when no repository is named.
        for (const auto& [id, u] : users.all())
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
