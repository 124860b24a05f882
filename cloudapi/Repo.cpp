/*
 * Implements repository node operations: locks, metadata, create, delete, copy, move, rename and
 * content upload. Most methods put the node reference into one of Repo's URL templates through
 * request and make one call. They then either decode the body with a static decoder or return it
 * as text. CreateFolder and CreateNode go through putCore, which reuses PutNode and decodes its
 * body with DecodeNodeCore. UploadContent chains three requests (start, storage transfer and
 * completion) and returns the first one that fails.
 */
#include "cloudapi/Repo.h"

#include "cloudapi/JsonRead.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

#include <stdexcept>

namespace KivoCloudAPI {

namespace {

// Sent on every request with a JSON body, and on DeleteNode too although that sends none.
const char* const kJsonContentType = "Content-Type: application/json";
// Sent character for character; the service expects exactly this text.
const char* const kUploadCompletedBody = "{ \"status\": \"completed\" }";

// Leaves the field at its default when the key is absent or the object is not an object, since
// find then returns end(). A present value goes through the strict converter, so a mistyped one
// throws.
template <typename T>
void readIfPresent(const JsonRead::json& object, const char* key, T& field, T (*convert)(const JsonRead::json&))
{
    const auto it = object.find(key);
    if (it != object.end())
        field = convert(*it);
}

} // namespace

std::shared_ptr<CurlWrapper> Repo::request(const char* urlTemplate, const std::string& node,
                                           const std::string& suffix) const
{
    return mConfig->make_curlwrapper(QV::replaceAll(urlTemplate, "__NODEID__", node) + suffix);
}

Decoded<std::vector<KivoCloudAPI::Lock>> Repo::DecodeLocks(const std::string& body)
{
    Decoded<std::vector<KivoCloudAPI::Lock>> out;
    try {
        const auto root = JsonRead::Parse(body);
        // A body without a "locks" member is an empty list, not a failure.
        if (!root.is_object() || !root.contains("locks"))
            return out;
        const auto& locks = root["locks"];
        if (!locks.is_object())
            throw std::runtime_error(std::string("\"locks\" is not an object but ") + locks.type_name());
        // Each member becomes one Lock of its name and AsString of its value. nlohmann's default
        // object keeps keys sorted, so locks come out in key order.
        for (const auto& member : locks.items())
            out.value.push_back(KivoCloudAPI::Lock{member.key(), JsonRead::AsString(member.value())});
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<NodeInfo> Repo::DecodeNodeInfo(const std::string& body)
{
    Decoded<NodeInfo> out;
    try {
        const auto root = JsonRead::Parse(body);
        // A non-object root yields a default NodeInfo, with empty strings and zero numbers,
        // without failure.
        if (!root.is_object())
            return out;
        auto& info = out.value;
        readIfPresent(root, "id", info.id, &JsonRead::AsString);
        readIfPresent(root, "name", info.name, &JsonRead::AsString);
        readIfPresent(root, "path", info.path, &JsonRead::AsString);
        readIfPresent(root, "nodeType", info.nodeType, &JsonRead::AsString);
        readIfPresent(root, "parentId", info.parentId, &JsonRead::AsString);
        readIfPresent(root, "ownedBy", info.ownedBy, &JsonRead::AsString);
        readIfPresent(root, "state", info.state, &JsonRead::AsInt32);
        readIfPresent(root, "contentLength", info.contentLength, &JsonRead::AsUnsigned);
        // version sits in content.content. If either level is missing or not an object it stays 0,
        // and only the version value itself is strictly converted.
        const auto outer = root.find("content");
        if (outer != root.end() && outer->is_object()) {
            const auto inner = outer->find("content");
            if (inner != outer->end() && inner->is_object())
                readIfPresent(*inner, "version", info.version, &JsonRead::AsInt32);
        }
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<NodeCoreInfo> Repo::DecodeNodeCore(const std::string& body)
{
    Decoded<NodeCoreInfo> out;
    try {
        const auto root = JsonRead::Parse(body);
        // All three are lenient, so a missing member or a non-object root gives "" and only
        // malformed JSON fails.
        out.value.id = JsonRead::String(root, "id");
        out.value.path = JsonRead::String(root, "path");
        out.value.name = JsonRead::String(root, "name");
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<std::string> Repo::DecodeDeletedId(const std::string& body)
{
    Decoded<std::string> out;
    try {
        out.value = JsonRead::String(JsonRead::Parse(body), "id");
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

// Removes one enclosing pair only when both ends are quotes: "\"abc\"" becomes abc, "\"\"" becomes
// empty, and a lone quote stays. Nothing inside is unescaped.
std::string Repo::StripQuotes(const std::string& body)
{
    if (body.size() >= 2 && body.front() == '"' && body.back() == '"')
        return body.substr(1, body.size() - 2);
    return body;
}

Decoded<Repo::UploadStart> Repo::DecodeUploadStart(const std::string& body)
{
    Decoded<UploadStart> out;
    try {
        const auto root = JsonRead::Parse(body);
        out.value.contentUri = JsonRead::String(root, "contentUri");
        out.value.statusUri = JsonRead::String(root, "statusUri");
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

Decoded<uint64_t> Repo::DecodeUploadCompletion(const std::string& body)
{
    Decoded<uint64_t> out;
    try {
        const auto root = JsonRead::Parse(body);
        if (root.is_object()) {
            const auto length = root.find("length");
            // A missing or non-numeric length leaves 0 as a successful result.
            if (length != root.end() && length->is_number())
                out.value = JsonRead::AsUnsigned(*length);
        }
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

std::string Repo::CopyBody(const std::string& targetERI, const std::string& newName)
{
    // Dump writes keys in order, so CopyBody("E", "") gives
    // {"copyContent":true,"copyFilter":"true","copyProperties":true,"targetERI":"E"}. copyFilter
    // is the text "true", while the other two flags are booleans.
    JsonRead::json body = {{"copyContent", true},
                           {"copyFilter", "true"},
                           {"copyProperties", true},
                           {"targetERI", targetERI}};
    if (!newName.empty())
        body["nodeName"] = newName;
    return JsonRead::Dump(body);
}

APIRet<std::vector<KivoCloudAPI::Lock>> Repo::GetLocks(const std::string& node) const
{
    auto curl = request(kTemplateLock, node);
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &Repo::DecodeLocks);
}

APIRet<uint64_t> Repo::Lock(const std::string& node) const
{
    auto curl = request(kTemplateLock, node);
    // The put's result is not checked; the APIRet is built from the request whatever happened.
    curl->put(std::string());
    return APIRet<uint64_t>(curl);
}

APIRet<uint64_t> Repo::Unlock(const std::string& node) const
{
    auto curl = request(kTemplateLock, node);
    curl->del();
    return APIRet<uint64_t>(curl);
}

APIRet<NodeInfo> Repo::GetNodeInfo(const std::string& node) const
{
    auto curl = request(kTemplateNode, node);
    const bool ok = curl->get();
    return DecodeOnSuccess(curl, ok, &Repo::DecodeNodeInfo);
}

APIRet<std::string> Repo::PutNode(const std::string& node, const nlohmann::json& document) const
{
    auto curl = request(kTemplateNode, node, "?overwrite=false");
    curl->appendHeader(kJsonContentType);
    const bool ok = curl->put(JsonRead::Dump(document));
    return BodyOnSuccess(curl, ok);
}

APIRet<NodeCoreInfo> Repo::putCore(const std::string& node, const nlohmann::json& document) const
{
    // A failed PUT returns its request's outcome without decoding. Otherwise the body is decoded
    // with DecodeNodeCore and combined with the same request by ToAPIRet.
    const auto put = PutNode(node, document);
    if (!put.ok())
        return APIRet<NodeCoreInfo>(put.curl);
    return ToAPIRet(put.curl, DecodeNodeCore(put.value));
}

APIRet<NodeCoreInfo> Repo::CreateFolder(const std::string& node) const
{
    return putCore(node, {{"nodeType", "Folder"}, {"properties", {{"type", "FOLDER"}}}});
}

APIRet<NodeCoreInfo> Repo::CreateNode(const std::string& node, const std::string& nodeType) const
{
    // The type property is the node type upper-cased, e.g. "Resource" gives "RESOURCE".
    return putCore(node, {{"nodeType", nodeType}, {"properties", {{"type", QV::toUpper(nodeType)}}}});
}

APIRet<std::string> Repo::DeleteNode(const std::string& node) const
{
    auto curl = request(kTemplateNode, node);
    curl->appendHeader(kJsonContentType);
    const bool ok = curl->del();
    return DecodeOnSuccess(curl, ok, &Repo::DecodeDeletedId);
}

APIRet<NodeCoreInfo> Repo::CopyNode(const std::string& node, const std::string& targetERI,
                                    const std::string& newName) const
{
    auto curl = request(kTemplateCopy, node);
    curl->appendHeader(kJsonContentType);
    const bool ok = curl->post(CopyBody(targetERI, newName));
    return DecodeOnSuccess(curl, ok, &Repo::DecodeNodeCore);
}

APIRet<std::string> Repo::MoveNode(const std::string& node, const std::string& targetERI) const
{
    auto curl = request(kTemplateMove, node);
    curl->appendHeader(kJsonContentType);
    // Dump escapes the target, so quotes in it stay inside the JSON string.
    const bool ok = curl->post(JsonRead::Dump({{"targetERI", targetERI}}));
    auto ret = BodyOnSuccess(curl, ok);
    // Runs whatever the outcome; text without enclosing quotes, including an empty value, passes
    // unchanged.
    ret.value = StripQuotes(ret.value);
    return ret;
}

APIRet<std::string> Repo::RenameNode(const std::string& node, const std::string& newName) const
{
    auto curl = request(kTemplateRename, node);
    curl->appendHeader(kJsonContentType);
    const bool ok = curl->post(JsonRead::Dump({{"targetName", newName}}));
    auto ret = BodyOnSuccess(curl, ok);
    ret.value = StripQuotes(ret.value);
    return ret;
}

APIRet<uint64_t> Repo::UploadContent(const std::string& node, const std::string& localFile) const
{
    auto start = request(kTemplateContent, node, "?s3uri=true&overwrite=true");
    // The start is a POST with an empty body; a transport failure or any status other than 200
    // returns the start request's outcome.
    if (!start->post(std::string()) || start->httpCode() != 200)
        return APIRet<uint64_t>(start);
    // Its two addresses are read leniently, so a missing one is "" and only malformed JSON takes
    // the exception path.
    auto handOff = DecodeUploadStart(start->body());
    if (handOff.exception)
        return make_exception<uint64_t>(start, 0, *handOff.exception);

    // The storage address is used as received, without the token. A large file may take long, so there is no
    // overall limit; a transfer that crawls below 1 KiB/s for a minute is given up.
    auto transfer = std::make_shared<CurlWrapper>(handOff.value.contentUri);
    transfer->setLowSpeedLimit(1024, 60);
    // Streaming sends the same bytes as reading the file whole, without holding it in memory. (The request object
    // only speaks http and https, so an answer naming another scheme cannot reach local files.)
    bool sent = transfer->putFile(localFile);
    // putFile refuses a file it cannot open before any transfer (curlCode still 0): send empty content then.
    if (!sent && transfer->curlCode() == 0)
        sent = transfer->put(std::string());
    // From here on, a failure reports the transfer request, not the start.
    if (!sent || transfer->httpCode() != 200)
        return APIRet<uint64_t>(transfer);

    auto done = mConfig->make_curlwrapper("https://repo.__DOMAIN__/" + handOff.value.statusUri);
    done->appendHeader(kJsonContentType);
    const bool ok = done->post(kUploadCompletedBody);
    return DecodeOnSuccess(done, ok, &Repo::DecodeUploadCompletion);
}

} // namespace KivoCloudAPI
