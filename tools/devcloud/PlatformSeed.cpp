// Seed load and snapshot of a domain's data: the one JSON format of seed.json and of a saved domain.
#include "tools/devcloud/PlatformData.h"

#include "tools/devcloud/PlatformText.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

using nlohmann::json;

namespace devcloud {
namespace {

// A missing member or one that is not a string yields the fallback rather than throwing.
std::string str(const json& object, const char* key, const std::string& fallback = {})
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The records of one seed array; a member missing from an entry keeps its default.
template <class Record>
std::vector<std::pair<Record, const json*>> records(const json& seed, const char* key)
{
    // Each record is paired with a pointer to its own JSON entry, so callers can tell a missing
    // member from a default value. The pointers stay valid only as long as seed does. A missing or
    // non-array key yields no records.
    std::vector<std::pair<Record, const json*>> out;
    const auto list = seed.find(key);
    if (list == seed.end() || !list->is_array())
        return out;
    for (const auto& entry : *list)
        out.emplace_back(entry.get<Record>(), &entry);
    return out;
}

} // namespace

// Every table is cleared first. A throw later on leaves the tables partly filled and not marked
// clean.
RepositoryTree::Content PlatformData::load(const json& seed)
{
    if (!seed.is_object())
        throw std::runtime_error("seed: not a JSON object");
    users.clear();
    organizations.clear();
    tree.clear();
    tokens.clear();
    webSessions.clear();
    hops.clear();
    uploads.clear();
    preferences.clear();
    RepositoryTree::Content content;
    // Restores the node counter so that node ids generated after loading continue from the saved
    // value.
    tree.setCounter(seed.value("counter", 0ULL));

    // Organizations are loaded first because each one creates its repository root, which node
    // entries and the account nodes below resolve against.
    for (auto& [org, entry] : records<Organization>(seed, "organizations")) {
        // Defaults that depend on other members.
        org.readableName = str(*entry, "readableName", org.name);
        org.modificationDate = str(*entry, "modificationDate", org.creationDate);
        // The repoid must be exactly 14 characters with no '-' or '/'. Root ids are built as
        // repoid + "-root", and node paths start with the repoid as their first slash-separated
        // segment.
        if (org.accountNumber.empty() || org.repoid.size() != 14 || org.repoid.find_first_of("-/") != std::string::npos)
            throw std::runtime_error("seed: organization needs an accountNumber and a 14-character repoid");
        organizations.add(org);

        // The root node's name is the repoid, so paths built from the tree begin with it. Its
        // fields copy the organization's identity for searches.
        Node root;
        root.id = org.repoid + "-root";
        root.name = org.repoid;
        root.nodeType = "Root";
        root.createdBy = root.ownedBy = org.createdBy;
        root.creationDate = root.modificationDate = org.creationDate;
        root.fields = {{"kc_s@companyCode", org.companyCode},
                       {"kc_s@readableName", org.readableName},
                       {"kc_id@repo-accountNumber", org.accountNumber},
                       {"kc_id@repo-repositoryID", org.repoid}};
        tree.addRoot(org.repoid, root);
    }

    for (auto& [user, entry] : records<User>(seed, "users")) {
        // A displayName missing from the entry is built from first and last name, such as "First
        // Last". When both names are empty, it is a single space.
        user.displayName = str(*entry, "displayName", user.firstName + " " + user.lastName);
        // Defaults to the first listed organization, or to empty when the user lists none.
        user.primaryOrganization = str(*entry, "primaryOrganization",
                                       user.organizations.empty() ? "" : user.organizations.front());
        if (user.userid.empty() || user.login.empty())
            throw std::runtime_error("seed: user needs userid and login");
        users.add(user);
    }

    // Nodes are loaded after organizations, so every repository root they name already exists.
    tree.loadEntries(seed, content);

    // Every organization has its account node, which the organization searches look for.
    for (const auto& [account, org] : organizations.all()) {
        // Runs after loadEntries, so a KivoCloudAccount node given by the seed is kept. Otherwise
        // the node is created, with the root's index fields copied so that organization searches
        // find it.
        Node& setup = tree.ensureFolderPath(org.repoid, {"KC:Setup"});
        if (!setup.childrenByName.count("KivoCloudAccount")) {
            Node& acc = tree.create(setup.id, "KivoCloudAccount", "KivoCloudAccount", {{"type", "KIVOCLOUDACCOUNT"}},
                                    "devcloud");
            acc.fields = tree.find(tree.roots().at(org.repoid))->fields;
        }
    }

    // Token entries with an empty token are skipped.
    for (const auto& [record, entry] : records<TokenRecord>(seed, "tokens"))
        if (!record.token.empty())
            tokens.put(record);
    // webSessions is an object mapping each cookie to a userid; entries whose value is not a
    // string are dropped.
    const json sessions = seed.value("webSessions", json::object());
    for (const auto& [cookie, userid] : sessions.items())
        if (userid.is_string())
            webSessions.put(cookie, userid.get<std::string>());
    // Each preference is keyed by organization, userid and application name; a missing string
    // member becomes empty.
    for (const auto& p : seed.value("preferences", json::array()))
        preferences.set(str(p, "organization"), str(p, "userid"), str(p, "applicationName"),
                        p.value("preferences", json()));
    // Freshly loaded data counts as saved until something changes it.
    markClean();
    // Holds the (blob name, text) pairs for inline "content" members, which the caller writes as
    // files.
    return content;
}

// Nodes come as a root's own members, a path under a repository, or a parent and a name.
void RepositoryTree::loadEntries(const json& seed, Content& content)
{
    // Entries are applied in order, so a parent must come before its children. entries() writes
    // snapshots in that order.
    for (const auto& n : seed.value("nodes", json::array())) {
        Node* target = nullptr;
        // A root entry only updates a root already made from its organization; an unknown id is
        // skipped, so roots cannot be created here.
        if (n.value("root", false)) {
            auto it = mNodes.find(str(n, "id"));
            if (it == mNodes.end())
                continue;
            target = &it->second;
        } else if (n.contains("path")) {
            // Example: "R/a/b/doc" with R a known repoid creates folders a and b if they are
            // missing, then creates or reuses doc under b. A path needs at least a repoid and one
            // name.
            auto names = splitSlash(str(n, "path"));
            if (names.size() < 2 || !mRepoRoots.count(names.front()))
                throw std::runtime_error("seed: node path must start with a known repoid: " + str(n, "path"));
            std::string last = names.back();
            names.pop_back();
            Node& parent = ensureFolderPath(names.front(), {names.begin() + 1, names.end()});
            auto existing = parent.childrenByName.find(last);
            if (existing != parent.childrenByName.end()) {
                // A child already present under that name is reused, and its members are updated
                // below instead of adding a second node.
                target = &mNodes[existing->second];
            } else {
                Node node;
                node.id = str(n, "id");
                // Without an id, a path entry gets a generated one.
                if (node.id.empty())
                    node.id = newNodeId(names.front());
                node.name = last;
                node.parentId = parent.id;
                parent.childrenByName[last] = node.id;
                target = &(mNodes[node.id] = node);
            }
        } else {
            // This form needs a parent loaded earlier plus an explicit id and name. The parent's
            // entry for that name is overwritten with the new id.
            std::string parentId = str(n, "parentId");
            auto parent = mNodes.find(parentId);
            if (parent == mNodes.end())
                throw std::runtime_error("seed: unknown parentId " + parentId);
            Node node;
            node.id = str(n, "id");
            node.name = str(n, "name");
            node.parentId = parentId;
            if (node.id.empty() || node.name.empty())
                throw std::runtime_error("seed: node needs id and name");
            parent->second.childrenByName[node.name] = node.id;
            target = &(mNodes[node.id] = node);
        }
        Node& node = *target;
        // Roots keep their "Root" type; every other node defaults to "Document".
        if (!node.parentId.empty())
            node.nodeType = str(n, "nodeType", "Document");
        // The defaults keep values already set on a reused or root node, otherwise "devcloud".
        // ownedBy falls back to createdBy and modificationDate to creationDate.
        node.createdBy = str(n, "createdBy", node.createdBy.empty() ? "devcloud" : node.createdBy);
        node.ownedBy = str(n, "ownedBy", node.createdBy);
        node.creationDate = str(n, "creationDate",
                                node.creationDate.empty() ? "2023-06-01T00:00:00.000Z" : node.creationDate);
        node.modificationDate = str(n, "modificationDate", node.creationDate);
        // fields are merged into what is there, which keeps a root's index fields; properties are
        // replaced whole, and a non-root node without any gets {"type": nodeType}.
        if (n.contains("fields") && n["fields"].is_object())
            node.fields.update(n["fields"]);
        if (n.contains("properties") && n["properties"].is_object())
            node.properties = n["properties"];
        else if (node.properties.empty() && !node.parentId.empty())
            node.properties = {{"type", node.nodeType}};
        // state and version are set from the entry or reset to 0 on every entry, including reused
        // nodes.
        node.state = n.value("state", 0);
        node.version = n.value("version", 0);
        // Inline content gets a fresh blob name and is handed back for the caller to store; such a
        // node's version is at least 1. A "blob" member instead names a file that should already
        // be under the blob folder.
        if (n.contains("content") && n["content"].is_string()) {
            std::string text = n["content"].get<std::string>();
            node.blob = newBlobName();
            node.contentLength = text.size();
            content.emplace_back(node.blob, std::move(text));
            node.version = std::max(node.version, 1);
        } else if (n.contains("blob")) {
            node.blob = str(n, "blob");
            node.contentLength = n.value("contentLength", 0ULL);
        }
        // Only lock owners given as strings are kept.
        const json locks = n.value("locks", json::object());
        for (const auto& [key, owner] : locks.items())
            if (owner.is_string())
                node.locks[key] = owner.get<std::string>();
    }
}

// Writes the same members that load() reads. Hops and uploads are not included, so they do not
// survive a save and reload.
json PlatformData::snapshot() const
{
    json out;
    out["counter"] = tree.counter();
    out["organizations"] = json::array();
    for (const auto& [account, org] : organizations.all())
        out["organizations"].push_back(org);
    out["users"] = json::array();
    for (const auto& [id, user] : users.all())
        out["users"].push_back(user);
    out["nodes"] = tree.entries();
    out["tokens"] = json::array();
    for (const auto& [token, record] : tokens.all())
        out["tokens"].push_back(record);
    out["webSessions"] = webSessions.all();
    out["preferences"] = json::array();
    preferences.forEach(
        [&](const std::string& org, const std::string& userid, const std::string& app, const json& value) {
            out["preferences"].push_back(
                {{"organization", org}, {"userid", userid}, {"applicationName", app}, {"preferences", value}});
        });
    return out;
}

// Every repository's tree, each parent before its children.
json RepositoryTree::entries() const
{
    // Depth-first from each root. Children come in childrenByName order, so every parent is
    // written before its children, as loadEntries needs.
    json out = json::array();
    std::function<void(const Node&)> walk = [&](const Node& n) {
        json e = {{"id", n.id},
                  {"nodeType", n.nodeType},
                  {"createdBy", n.createdBy},
                  {"ownedBy", n.ownedBy},
                  {"creationDate", n.creationDate},
                  {"modificationDate", n.modificationDate},
                  {"fields", n.fields},
                  {"properties", n.properties},
                  {"state", n.state},
                  {"version", n.version},
                  {"locks", n.locks}};
        // A root entry carries root:true and no name, matching loadEntries' root branch. A child
        // carries parentId and name, which the parentId form uses to recreate it.
        if (n.parentId.empty()) {
            e["root"] = true;
        } else {
            e["parentId"] = n.parentId;
            e["name"] = n.name;
        }
        // Content is always saved as a blob reference, never inline.
        if (!n.blob.empty()) {
            e["blob"] = n.blob;
            e["contentLength"] = n.contentLength;
        }
        out.push_back(e);
        for (const auto& [name, child] : n.childrenByName)
            walk(mNodes.at(child));
    };
    for (const auto& [repo, rootId] : mRepoRoots)
        walk(mNodes.at(rootId));
    return out;
}

} // namespace devcloud
