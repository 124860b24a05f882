/*
 * Serves the repository routes: node info, creation and replacement, deletion, copy, move, rename,
 * locks, and the two-step content upload and download. handle maps a path prefix and method to one
 * route, rejects an empty reference and requires a signed-in user before dispatching. Each route
 * reads its body outside the lock, then does all its tree work inside one write of the shared
 * state. There, visibleNode resolves references and checks repository access. Uploads go in order:
 * startUpload registers an upload, its content must be received, then completeUpload attaches the
 * file to the node.
 */
#include "tools/devcloud/RepoService.h"

#include "tools/devcloud/Clock.h"
#include "tools/devcloud/PlatformText.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

using nlohmann::json;

namespace devcloud {
namespace {

// Case is ignored, so "Folder", "FOLDER" and "root" count as containers; every other node type is
// treated as a leaf that can hold content.
bool isContainer(const Node& node)
{
    std::string t = node.nodeType;
    std::transform(t.begin(), t.end(), t.begin(), ::tolower);
    return t == "folder" || t == "root";
}

// A text shorter than the prefix never matches; letters are compared one by one without case.
bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The short answer used after creating, replacing or copying a node.
json coreJson(const RepositoryTree& tree, const Node& node)
{
    return {{"id", node.id},
            {"path", tree.pathOf(node)},
            {"name", node.name},
            {"nodeType", node.nodeType},
            {"parentId", node.parentId}};
}

// Returns the first lock owner other than userid. The result is empty when the node is unlocked or
// all its locks are the user's own. Callers answer 423 on a non-empty result.
std::string lockedByOther(const Node& node, const std::string& userid)
{
    for (const auto& [key, owner] : node.locks)
        if (owner != userid)
            return owner;
    return {};
}

} // namespace

// The content block appears only for nodes with a blob; "locked" tells only whether any lock
// exists, not whose it is.
json RepoService::nodeInfoJson(const RepositoryTree& tree, const Node& node)
{
    json info = {{"id", node.id},
                 {"name", node.name},
                 {"path", tree.pathOf(node)},
                 {"nodeType", node.nodeType},
                 {"parentId", node.parentId},
                 {"ownedBy", node.ownedBy},
                 {"createdBy", node.createdBy},
                 {"creationDate", node.creationDate},
                 {"modificationDate", node.modificationDate},
                 {"state", node.state},
                 {"contentLength", node.contentLength},
                 {"properties", node.properties},
                 {"locked", !node.locks.empty()}};
    if (!node.blob.empty())
        info["content"] = {{"content", {{"version", node.version}, {"length", node.contentLength}}}};
    return info;
}

bool RepoService::handle(ServiceCall& call)
{
    const std::string& m = call.req.method;
    std::string ref;
    // The route is chosen once, so the reference and user checks below apply to every route alike.
    enum class Route { None, Node, Copy, Move, Rename, Lock, Content, Upload } route = Route::None;
    if (call.pathStartsWith("/NODE/v1/", ref) && (m == "GET" || m == "PUT" || m == "DELETE"))
        route = Route::Node;
    else if (call.pathStartsWith("/NODE/COPY/v1/", ref) && m == "POST")
        route = Route::Copy;
    else if (call.pathStartsWith("/NODE/MOVE/v0/", ref) && m == "POST")
        route = Route::Move;
    else if (call.pathStartsWith("/NODE/RENAME/v0/", ref) && m == "POST")
        route = Route::Rename;
    else if (call.pathStartsWith("/LOCK/v1/", ref) && (m == "GET" || m == "PUT" || m == "DELETE"))
        route = Route::Lock;
    else if (startsWithNoCase(call.path, "/CONTENT/v0/") && (m == "GET" || m == "POST")) {
        // The content prefix matches in any case, so its 12 characters are cut off by hand:
        // "/content/v0/n7" gives "n7".
        ref = call.path.substr(12);
        route = Route::Content;
    } else if (call.pathStartsWith("/UPLOAD/v0/", ref) && m == "POST" && ref.size() > 7 &&
               ref.compare(ref.size() - 7, 7, "/status") == 0) {
        // Only addresses ending in "/status" match; "/UPLOAD/v0/u1/status" leaves the upload ID
        // "u1".
        ref.resize(ref.size() - 7);
        route = Route::Upload;
    }
    if (route == Route::None)
        return false;
    // Checked before the user, so a bare prefix such as "/NODE/v1/" gets 400 even without a
    // signed-in user.
    if (ref.empty()) {
        call.error(400, "bad_reference", "no node ID or path in the address");
        return true;
    }

    auto user = call.requireUser();
    // Without a user, the call is still reported handled.
    if (!user)
        return true;
    switch (route) {
    case Route::Node:
        if (m == "GET")
            getNode(call, *user, ref);
        else if (m == "PUT")
            putNode(call, *user, ref);
        else
            deleteNode(call, *user, ref);
        break;
    case Route::Copy: copyNode(call, *user, ref); break;
    case Route::Move: moveOrRename(call, *user, ref, false); break;
    case Route::Rename: moveOrRename(call, *user, ref, true); break;
    case Route::Lock: locks(call, *user, ref); break;
    case Route::Content:
        if (m == "POST")
            startUpload(call, *user, ref);
        else
            download(call, *user, ref);
        break;
    case Route::Upload: completeUpload(call, *user, ref); break;
    default: break;
    }
    return true;
}

// Returns null only after writing the answer. The checks run in order: malformed reference (400),
// unknown node (404), then no access to the node's repository (403). A caller just returns on
// null.
Node* RepoService::visibleNode(ServiceCall& call, PlatformData& data, const User& user, const std::string& reference)
{
    bool malformed = false;
    auto id = data.tree.resolve(reference, &malformed);
    if (malformed) {
        call.error(400, "bad_reference", "malformed node reference: " + reference);
        return nullptr;
    }
    Node* node = id ? data.tree.find(*id) : nullptr;
    if (!node) {
        call.error(404, "not_found", "no node " + reference);
        return nullptr;
    }
    if (!data.organizations.userSeesRepo(user, data.tree.repoOf(*node))) {
        call.error(403, "forbidden", "no access to repository " + data.tree.repoOf(*node));
        return nullptr;
    }
    return node;
}

void RepoService::getNode(ServiceCall& call, const User& user, const std::string& ref)
{
    // Takes the write lock although it only reads, since visibleNode needs mutable data.
    call.state.write([&](PlatformData& data) {
        if (Node* node = visibleNode(call, data, user, ref))
            call.json(200, nodeInfoJson(data.tree, *node));
    });
}

void RepoService::putNode(ServiceCall& call, const User& user, const std::string& ref)
{
    json body;
    if (!call.readJson(body))
        return;
    // The body is checked before the lock is taken, so a bad request never waits for it.
    if (!body.is_object() || !body.contains("nodeType") || !body["nodeType"].is_string() ||
        body["nodeType"].get<std::string>().empty()) {
        call.error(400, "bad_request", "the body needs a string member \"nodeType\"");
        return;
    }
    std::string nodeType = body["nodeType"].get<std::string>();
    json properties = body.value("properties", json::object());
    // Only the exact text "true" allows replacing an existing node; any other value, or none, ends
    // in 409.
    bool overwrite = call.req.get_param_value("overwrite") == "true";

    call.state.write([&](PlatformData& data) {
        bool malformed = false;
        // Resolving once tells replacement from creation: a well-formed reference that names no
        // node falls through to creation below.
        auto existing = data.tree.resolve(ref, &malformed);
        if (malformed) {
            call.error(400, "bad_reference", "malformed node reference: " + ref);
            return;
        }
        if (existing) {
            // The resolved ID goes through visibleNode again for the not-found and access checks.
            Node* node = visibleNode(call, data, user, *existing);
            if (!node)
                return;
            if (!overwrite) {
                call.error(409, "conflict", "node exists already: " + data.tree.pathOf(*node));
                return;
            }
            if (node->parentId.empty()) {
                call.error(403, "forbidden", "a repository root cannot be replaced");
                return;
            }
            // Replacing keeps the node's ID, name, content and version; only its type, properties
            // and modification date change.
            node->nodeType = nodeType;
            node->properties = properties.is_object() ? properties : json::object();
            node->modificationDate = Clock::now();
            data.tree.markChanged();
            call.json(200, coreJson(data.tree, *node));
            return;
        }
        std::string parentId, name;
        // splitPath yields the parent's ID and the new name; false means the parent path does not
        // exist.
        if (!data.tree.splitPath(ref, parentId, name)) {
            call.error(404, "not_found", "the parent of " + ref + " does not exist");
            return;
        }
        Node* parent = visibleNode(call, data, user, parentId);
        if (!parent)
            return;
        if (!isContainer(*parent)) {
            call.error(400, "bad_request", "the parent is a " + parent->nodeType + ", not a folder");
            return;
        }
        Node& created = data.tree.create(parentId, name, nodeType, properties, user.userid);
        call.json(200, coreJson(data.tree, created));
    });
}

void RepoService::deleteNode(ServiceCall& call, const User& user, const std::string& ref)
{
    std::string body;
    // The body is read and dropped before the lock; a failed read ends the call.
    if (!call.readBody(body))
        return;
    call.state.write([&](PlatformData& data) {
        Node* node = visibleNode(call, data, user, ref);
        if (!node)
            return;
        if (node->parentId.empty()) {
            call.error(403, "forbidden", "a repository root cannot be deleted");
            return;
        }
        // Locks held by the caller do not block deleting.
        std::string other = lockedByOther(*node, user.userid);
        if (!other.empty()) {
            call.error(423, "locked", "the node is locked by " + other);
            return;
        }
        // The answer is built before remove, while the node pointer still refers to a node in the
        // tree.
        json answer = {{"id", node->id}, {"path", data.tree.pathOf(*node)}};
        data.tree.remove(node->id);
        call.json(200, answer);
    });
}

void RepoService::copyNode(ServiceCall& call, const User& user, const std::string& ref)
{
    json body;
    if (!call.readJson(body))
        return;
    if (!body.is_object() || !body.contains("targetERI") || !body["targetERI"].is_string()) {
        call.error(400, "bad_request", "the body needs a string member \"targetERI\"");
        return;
    }
    // A missing or empty nodeName keeps the source's name.
    std::string nodeName = body.contains("nodeName") && body["nodeName"].is_string()
                               ? body["nodeName"].get<std::string>()
                               : "";
    // Both flags are on when absent. Only JSON true or the text "true" keeps them on, so false,
    // "false" or "yes" turn them off.
    bool copyContent = !body.contains("copyContent") || body["copyContent"] == true || body["copyContent"] == "true";
    bool copyProperties = !body.contains("copyProperties") || body["copyProperties"] == true ||
                          body["copyProperties"] == "true";

    call.state.write([&](PlatformData& data) {
        Node* source = visibleNode(call, data, user, ref);
        if (!source)
            return;
        // The source is checked first, so an unknown source answers 404 before the target is
        // looked at.
        Node* target = visibleNode(call, data, user, body["targetERI"].get<std::string>());
        if (!target)
            return;
        if (source->parentId.empty()) {
            call.error(403, "forbidden", "a repository root cannot be copied");
            return;
        }
        if (!isContainer(*target)) {
            call.error(400, "bad_request", "the target is a " + target->nodeType + ", not a folder");
            return;
        }
        // Refuses a target inside the source's own subtree, which would make the copy contain
        // itself.
        if (data.tree.isAncestor(source->id, target->id)) {
            call.error(400, "bad_request", "a node cannot be copied into itself");
            return;
        }
        std::string name = nodeName.empty() ? source->name : nodeName;
        // A copy never replaces a node: any child already holding the copy's name is a conflict.
        if (target->childrenByName.count(name)) {
            call.error(409, "conflict", "the target already holds a node named " + name);
            return;
        }
        std::string id = data.tree.copy(source->id, target->id, name, copyContent, copyProperties, user.userid);
        // copy returns the new node's ID, which is looked up again for the answer.
        call.json(200, coreJson(data.tree, *data.tree.find(id)));
    });
}

void RepoService::moveOrRename(ServiceCall& call, const User& user, const std::string& ref, bool rename)
{
    json body;
    if (!call.readJson(body))
        return;
    // A rename reads a new name and a move reads a target folder reference; either must be a
    // non-empty string.
    const char* key = rename ? "targetName" : "targetERI";
    if (!body.is_object() || !body.contains(key) || !body[key].is_string() || body[key].get<std::string>().empty()) {
        call.error(400, "bad_request", std::string("the body needs a non-empty string member \"") + key + "\"");
        return;
    }
    std::string value = body[key].get<std::string>();

    call.state.write([&](PlatformData& data) {
        Node* node = visibleNode(call, data, user, ref);
        if (!node)
            return;
        if (node->parentId.empty()) {
            call.error(403, "forbidden", "a repository root cannot be moved or renamed");
            return;
        }
        std::string other = lockedByOther(*node, user.userid);
        if (!other.empty()) {
            call.error(423, "locked", "the node is locked by " + other);
            return;
        }
        // Starts from the node's current place: a rename changes only the name, a move only the
        // parent.
        std::string parentId = node->parentId;
        std::string name = node->name;
        if (rename) {
            name = value;
        } else {
            Node* target = visibleNode(call, data, user, value);
            if (!target)
                return;
            if (!isContainer(*target)) {
                call.error(400, "bad_request", "the target is a " + target->nodeType + ", not a folder");
                return;
            }
            if (data.tree.isAncestor(node->id, target->id)) {
                call.error(400, "bad_request", "a node cannot be moved into itself");
                return;
            }
            // A move also has to stay in one repository, which the access checks alone would allow
            // across.
            if (data.tree.repoOf(*target) != data.tree.repoOf(*node)) {
                call.error(400, "bad_request", "nodes move only inside their repository");
                return;
            }
            parentId = target->id;
        }
        Node* parent = data.tree.find(parentId);
        auto clash = parent->childrenByName.find(name);
        // A clash with the node itself is allowed, so renaming to the same name or moving into the
        // current folder succeeds.
        if (clash != parent->childrenByName.end() && clash->second != node->id) {
            call.error(409, "conflict", "the target already holds a node named " + name);
            return;
        }
        std::string id = node->id;
        data.tree.move(id, parentId, name);
        // The answer is the node ID as a JSON string, for example "n42" with its quotes.
        call.text(200, json(id).dump(), "application/json");
    });
}

void RepoService::locks(ServiceCall& call, const User& user, const std::string& ref)
{
    std::string body;
    if (!call.readBody(body))
        return;
    // GET passes both branches below and only reports the locks.
    const std::string& m = call.req.method;
    call.state.write([&](PlatformData& data) {
        Node* node = visibleNode(call, data, user, ref);
        if (!node)
            return;
        if (m == "PUT") {
            std::string other = lockedByOther(*node, user.userid);
            if (!other.empty()) {
                call.error(423, "locked", "the node is locked by " + other);
                return;
            }
            // A node the caller already locked gets no second key; a new key is "lock-" plus 12
            // random hex digits.
            if (node->locks.empty())
                node->locks["lock-" + randomHex(6)] = user.userid;
            data.tree.markChanged();
        } else if (m == "DELETE") {
            if (node->locks.empty()) {
                call.error(409, "not_locked", "the node is not locked");
                return;
            }
            std::string other = lockedByOther(*node, user.userid);
            if (!other.empty()) {
                call.error(423, "locked", "the node is locked by " + other);
                return;
            }
            // Clears every lock; at this point all of them belong to the caller.
            node->locks.clear();
            data.tree.markChanged();
        }
        // Every lock request answers with the locks as a key-to-owner object, which is empty after
        // a DELETE.
        call.json(200, {{"locks", node->locks}});
    });
}

void RepoService::startUpload(ServiceCall& call, const User& user, const std::string& ref)
{
    std::string body;
    if (!call.readBody(body))
        return;
    // Overwriting is allowed unless the parameter is exactly "false"; putNode's overwrite has the
    // opposite default.
    bool overwrite = call.req.get_param_value("overwrite") != "false";
    call.state.write([&](PlatformData& data) {
        Node* node = visibleNode(call, data, user, ref);
        if (!node)
            return;
        if (isContainer(*node)) {
            call.error(400, "bad_request", "a " + node->nodeType + " holds no content");
            return;
        }
        if (!overwrite && !node->blob.empty()) {
            call.error(409, "conflict", "the node has content already");
            return;
        }
        std::string other = lockedByOther(*node, user.userid);
        if (!other.empty()) {
            call.error(423, "locked", "the node is locked by " + other);
            return;
        }
        // Only the upload is registered here; the node keeps its old content until completeUpload.
        std::string id = data.uploads.start(node->id, user.userid);
        // The version reported is the one completeUpload will set if no other upload on the node
        // completes first; statusUri is the address that handle routes to completeUpload.
        call.json(200, {{"contentUri", call.url("storage", "/upload/" + id)},
                        {"statusUri", "UPLOAD/v0/" + id + "/status"},
                        {"version", node->version + 1}});
    });
}

void RepoService::completeUpload(ServiceCall& call, const User& user, const std::string& uploadId)
{
    json body;
    if (!call.readJson(body))
        return;
    // Only a status of "completed" is accepted; other members are ignored.
    if (!body.is_object() || body.value("status", json()) != "completed") {
        call.error(400, "bad_request", "expected {\"status\": \"completed\"}");
        return;
    }
    call.state.write([&](PlatformData& data) {
        Upload* upload = data.uploads.find(uploadId);
        // Another user's upload answers 404, as if it did not exist.
        if (!upload || upload->userid != user.userid) {
            call.error(404, "not_found", "no upload " + uploadId);
            return;
        }
        // An upload whose content has not arrived stays registered and can be completed by a later
        // call.
        if (!upload->received) {
            call.error(409, "not_uploaded", "the content of upload " + uploadId + " has not arrived");
            return;
        }
        Node* node = data.tree.find(upload->nodeId);
        if (!node) {
            // An upload whose node was deleted is dropped rather than kept open.
            data.uploads.finish(uploadId);
            call.error(404, "not_found", "the node of this upload was deleted");
            return;
        }
        // The node takes the uploaded file name and length, and its version rises by one.
        node->blob = upload->file;
        node->contentLength = upload->length;
        node->version += 1;
        node->modificationDate = Clock::now();
        data.uploads.finish(uploadId);
        data.tree.markChanged();
        call.json(200, {{"length", node->contentLength}, {"version", node->version}, {"id", node->id}});
    });
}

void RepoService::download(ServiceCall& call, const User& user, const std::string& ref)
{
    // The file's name and length, copied out; the bytes are read after the lock is given back.
    std::optional<std::pair<std::string, uint64_t>> content = call.state.write([&](PlatformData& data) {
        // An empty result means visibleNode or the check below has already answered.
        std::optional<std::pair<std::string, uint64_t>> found;
        Node* node = visibleNode(call, data, user, ref);
        if (!node)
            return found;
        if (node->blob.empty()) {
            call.error(404, "no_content", "the node has no content");
            return found;
        }
        // The path joins the state's blob folder with the node's file name; the length is taken
        // from the node, not from the file.
        found.emplace(call.state.blobDir() + "/" + node->blob, node->contentLength);
        return found;
    });
    if (!content)
        return;
    const std::string& file = content->first;
    const uint64_t length = content->second;
    // A shared_ptr is used because the content provider keeps a copy and may run after download
    // returns. The file closes when the last copy goes, and the deleter skips a null handle.
    std::shared_ptr<FILE> in(std::fopen(file.c_str(), "rb"), [](FILE* f) {
        if (f)
            std::fclose(f);
    });
    if (!in) {
        call.error(500, "storage_error", "content file missing");
        return;
    }
    call.res.status = 200;
    // The provider may be called several times. Each call seeks to the offset and sends at most 64
    // KiB: 150000 bytes go out as 65536, 65536 and 18928.
    call.res.set_content_provider(length, "application/octet-stream",
                                  [in](size_t offset, size_t size, httplib::DataSink& sink) {
                                      char buf[65536];
                                      std::fseek(in.get(), static_cast<long>(offset), SEEK_SET);
                                      size_t n = std::fread(buf, 1, std::min(size, sizeof buf), in.get());
                                      // Returning false when nothing is read ends the response
                                      // early.
                                      if (n == 0)
                                          return false;
                                      sink.write(buf, n);
                                      return true;
                                  });
}

} // namespace devcloud
