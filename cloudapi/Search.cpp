/*
 * Builds bool/term search queries over repository nodes and decodes their "hits" answers into node
 * records. Term, Terms, mustWith and nodeTypeShould produce clauses that MakeQuery wraps with
 * from, size and a _source list. post picks a repository URL from getRoot's result, or the
 * all-repository URL for an empty name, and sends the dumped query. decodeHits walks hits.hits and
 * maps each _source with a per-record reader; every reader uses readBase for the four base fields.
 * Searches that take no size use mPageSize, which SetPageSize sets alongside a text form of it.
 */
#include "cloudapi/Search.h"

#include "cloudapi/JsonRead.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"

namespace KivoCloudAPI {

using JsonRead::json;

// The four fields readBase reads; sourceFields asks for these plus any extras.
const json kNodeBaseFields = json::array({"nodeId", "path", "name", "nodeType"});

namespace {

// Fixed query text; OktaIDQuery fills the placeholder with an escaped ID.
const char* const kOktaIDQuery = "{ \"query\": { \"term\" : { \"kc_s@userid\" : \"__OKTAID__\"} } }";

// Extras follow the base four and duplicates are not removed: extra {"name"} asks for name twice.
json sourceFields(const std::vector<std::string>& extra)
{
    json fields = kNodeBaseFields;
    for (const auto& name : extra)
        fields.push_back(name);
    return fields;
}

// Takes must by value and appends one term per KVP's key and value, so every pair must match.
json mustWith(json must, const std::vector<KVP>& kvps)
{
    for (const auto& kvp : kvps)
        must.push_back(Search::Term(kvp.key, kvp.value));
    return must;
}

// One term per type. MakeQuery requires one of them to match only when the list is non-empty, so
// an empty list puts no limit on type.
json nodeTypeShould(const std::vector<std::string>& nodeTypes)
{
    json should = json::array();
    for (const auto& type : nodeTypes)
        should.push_back(Search::Term("nodeType", type));
    return should;
}

template <typename Record>
void readBase(const json& source, Record& record)
{
    record.nodeId = JsonRead::String(source, "nodeId");
    record.name = JsonRead::String(source, "name");
    record.path = JsonRead::String(source, "path");
    record.nodeType = JsonRead::String(source, "nodeType");
}

// Walks an answer's hits; `total` must be a number whenever "hits" is there.
template <typename Record, typename FromSource>
Decoded<std::vector<Record>> decodeHits(const std::string& body, uint64_t* total, FromSource&& fromSource)
{
    Decoded<std::vector<Record>> out;
    try {
        const auto root = JsonRead::Parse(body);
        if (!root.is_object() || !root.contains("hits"))
            return out;
        const auto& hits = root["hits"];
        // total is read before the inner list is checked, so the count is reported even when there
        // is no hit list. A missing or non-number total, or a "hits" that is not an object, makes
        // at() or AsUnsigned throw and fails the decode.
        const uint64_t count = JsonRead::AsUnsigned(hits.at("total"));
        if (total)
            *total = count;
        if (!hits.is_object() || !hits.contains("hits"))
            return out;
        // Hits without _source are skipped without failing.
        JsonRead::ForEachItem(hits["hits"], [&](const json& hit) {
            if (hit.is_object() && hit.contains("_source"))
                out.value.push_back(fromSource(hit["_source"]));
        });
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

NodeBase nodeBaseFrom(const json& source)
{
    NodeBase node;
    readBase(source, node);
    return node;
}

} // namespace

Search::Search(CloudConfigPtr config) : mConfig(std::move(config))
{
    SetPageSize(kDefaultPageSize);
}

void Search::SetPageSize(uint64_t pageSize)
{
    mPageSize = pageSize;
    // The text form of e.g. 50 is "size" : 50.
    mPageSizeText = QV::strprintf("\"size\" : %d", static_cast<int>(pageSize));
}

// A two-part "-" split whose first part has 14 characters and whose second is non-empty is treated
// as an ID whose first part names the repository: "ABCDEFGHIJKLMN-7" gives "ABCDEFGHIJKLMN".
// Otherwise the result is the text up to the first slash: "docs/a-b/c" gives "docs", and text
// without a slash is returned whole.
std::string Search::getRoot(const std::string& text)
{
    const auto parts = QV::split(text, "-");
    if (parts.size() == 2 && parts[0].size() == 14 && !parts[1].empty())
        return parts[0];
    return text.substr(0, text.find('/'));
}

json Search::Term(const std::string& field, const std::string& value)
{
    // Term("path", "a") gives {"term":{"path":"a"}}.
    return {{"term", {{field, value}}}};
}

json Search::Terms(const std::string& field, const std::vector<std::string>& values)
{
    return {{"terms", {{field, values}}}};
}

// An empty should is left out, so must alone decides. Otherwise at least one should clause must
// match, and with an empty must, as in GetOrganizationInfo, should becomes the whole filter.
json Search::MakeQuery(const json& must, const json& should, uint64_t from, uint64_t size, const json& source)
{
    json boolean = {{"must", must}};
    if (!should.empty()) {
        boolean["should"] = should;
        boolean["minimum_should_match"] = 1;
    }
    json query = json::object();
    query["from"] = from;
    query["size"] = size;
    query["_source"] = source;
    query["query"] = {{"bool", boolean}};
    return query;
}

// Every proper prefix of the path, shortest first: "r/a/b" gives "r" and "r/a", and a one-part
// path gives none.
std::vector<std::string> Search::AncestorPaths(const std::string& path)
{
    const auto parts = QV::split(path, "/");
    std::vector<std::string> ancestors;
    std::string prefix;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        prefix = i == 0 ? parts[0] : prefix + "/" + parts[i];
        ancestors.push_back(prefix);
    }
    return ancestors;
}

std::string Search::OktaIDQuery(const std::string& userId)
{
    // The ID goes inside a JSON string: escape it so that quotes in it cannot change the query.
    const std::string quoted = JsonRead::Dump(json(userId));
    // Dumping the JSON string yields it quoted and escaped, and dropping the outer quotes leaves
    // a"b as a\"b; an empty ID gives an empty term value.
    return QV::replaceAll(kOktaIDQuery, "__OKTAID__", quoted.substr(1, quoted.size() - 2));
}

Decoded<std::vector<NodeBase>> Search::DecodeNodeBases(const std::string& body, uint64_t* total)
{
    return decodeHits<NodeBase>(body, total, &nodeBaseFrom);
}

Decoded<std::vector<NodeSource>> Search::DecodeNodeSources(const std::string& body)
{
    return decodeHits<NodeSource>(body, nullptr, [](const json& source) {
        NodeSource node;
        readBase(source, node);
        // The whole _source object is kept beside the base fields.
        node.source = source;
        return node;
    });
}

Decoded<std::vector<NodeEx>> Search::DecodeNodeExs(const std::string& body, const std::vector<std::string>& extra)
{
    return decodeHits<NodeEx>(body, nullptr, [&](const json& source) {
        NodeEx node;
        readBase(source, node);
        // Lenient: a missing or non-string extra field is stored as "".
        for (const auto& name : extra)
            node.fields[name] = JsonRead::String(source, name.c_str());
        return node;
    });
}

Decoded<std::vector<Site>> Search::DecodeSites(const std::string& body)
{
    return decodeHits<Site>(body, nullptr, [](const json& source) {
        Site site;
        readBase(source, site);
        site.siteName = JsonRead::String(source, "kc_s@siteName");
        site.repositoryID = JsonRead::String(source, "kc_id@repo-repositoryID");
        site.title = JsonRead::String(source, "kc_s@title");
        if (source.is_object()) {
            const auto types = source.find("kc_s@applicationType");
            // kc_s@applicationType may be an array, with each element strictly converted, or a
            // single string; any other type leaves the list empty.
            if (types != source.end() && types->is_array()) {
                for (const auto& type : *types)
                    site.applicationTypes.push_back(JsonRead::AsString(type));
            } else if (types != source.end() && types->is_string()) {
                site.applicationTypes.push_back(types->get<std::string>());
            }
        }
        return site;
    });
}

Decoded<std::vector<OrganizationInfo>> Search::DecodeOrganizationInfos(const std::string& body)
{
    return decodeHits<OrganizationInfo>(body, nullptr, [](const json& source) {
        OrganizationInfo org;
        readBase(source, org);
        org.repositoryID = JsonRead::String(source, "kc_id@repo-repositoryID");
        org.readableName = JsonRead::String(source, "kc_s@readableName");
        org.companyCode = JsonRead::String(source, "kc_s@companyCode");
        org.accountNumber = JsonRead::String(source, "kc_id@repo-accountNumber");
        return org;
    });
}

Decoded<OktaIDUserInfo> Search::DecodeOktaIDUserInfo(const std::string& body)
{
    Decoded<OktaIDUserInfo> out;
    try {
        const auto root = JsonRead::Parse(body);
        if (!root.is_object())
            return out;
        const auto hits = root.find("hits");
        if (hits == root.end() || !hits->is_object() || !hits->contains("hits"))
            return out;
        const auto& items = (*hits)["hits"];
        if (!items.is_array() && !items.is_object())
            return out;
        // Only the first hit carrying _source is read and the rest are ignored; with no usable
        // hit, every field stays empty.
        for (const auto& hit : items) {
            if (!hit.is_object() || !hit.contains("_source"))
                continue;
            const auto& source = hit["_source"];
            auto& user = out.value;
            user.email = JsonRead::String(source, "kc_s@email");
            user.surName = JsonRead::String(source, "kc_s@surName");
            user.firstName = JsonRead::String(source, "kc_s@firstName");
            user.displayName = JsonRead::String(source, "kc_s@displayName");
            user.userid = JsonRead::String(source, "kc_s@userid");
            break;
        }
    } catch (const std::exception& e) {
        out.fail(e);
    }
    return out;
}

std::shared_ptr<CurlWrapper> Search::post(const std::string& repository, const std::string& body, bool* ok) const
{
    // An empty repository searches all repositories; otherwise __REPO__ is replaced with it. ok
    // must point to a bool, which receives the post's transport result.
    auto curl = mConfig->make_curlwrapper(repository.empty() ? std::string(kSearchAll)
                                                             : QV::replaceAll(kSearchRepo, "__REPO__", repository));
    curl->appendHeader("Content-Type: application/json");
    *ok = curl->post(body);
    return curl;
}

APIRet<std::vector<NodeBase>> Search::SearchWith(const std::string& repository, const json& must) const
{
    bool ok = false;
    // Only the first page: from 0, with mPageSize results.
    auto curl = post(repository, JsonRead::Dump(MakeQuery(must, json::array(), 0, mPageSize, kNodeBaseFields)), &ok);
    return DecodeOnSuccess(curl, ok, [](const std::string& body) { return DecodeNodeBases(body); });
}

APIRet<std::vector<NodeBase>> Search::GetChildren(const std::string& nodeId) const
{
    // The node's own repository is searched for nodes whose parentNodeId is this node.
    return SearchWith(getRoot(nodeId), json::array({Term("parentNodeId", nodeId)}));
}

APIRet<std::vector<NodeBase>> Search::GetResources(const std::string& nodeId) const
{
    return SearchWith(getRoot(nodeId), json::array({Term("parentNodeId", nodeId), Term("nodeType", "Resource")}));
}

APIRet<std::optional<NodeSource>> Search::firstNode(const std::string& repository, const json& query) const
{
    bool ok = false;
    auto curl = post(repository, JsonRead::Dump(query), &ok);
    APIRet<std::optional<NodeSource>> ret(curl);
    // ret starts from the request alone. The value stays empty on transport failure, a non-200
    // status, a decode failure or no hits, so a decode failure is not surfaced as an error.
    if (!ok || curl->httpCode() != 200)
        return ret;
    auto decoded = DecodeNodeSources(curl->body());
    if (!decoded.exception && !decoded.value.empty())
        ret.value = std::move(decoded.value.front());
    return ret;
}

APIRet<std::optional<NodeSource>> Search::GetNodeByPath(const std::string& path) const
{
    // At most one hit, with an empty _source list.
    return firstNode(getRoot(path), MakeQuery(json::array({Term("path", path)}), json::array(), 0, 1, json::array()));
}

APIRet<std::optional<NodeSource>> Search::GetNodeByID(const std::string& nodeId) const
{
    return firstNode(getRoot(nodeId),
                     MakeQuery(json::array({Term("nodeId", nodeId)}), json::array(), 0, 1, json::array()));
}

APIRet<std::optional<NodeSource>> Search::GetNodeByOrraJID(const std::string& jobId,
                                                           const std::vector<std::string>& fields) const
{
    // Job IDs are searched across all repositories; the given fields become the _source list.
    return firstNode(std::string(),
                     MakeQuery(json::array({Term("kc_s@OrraJob-JID", jobId)}), json::array(), 0, 1, json(fields)));
}

APIRet<std::vector<NodeBase>> Search::LSRecursive(const std::string& path, const std::vector<std::string>& nodeTypes,
                                                  uint64_t from, uint64_t size, const std::vector<KVP>& kvps,
                                                  uint64_t* total) const
{
    // The path.tree term and the KVP terms must all match; node types are alternatives through
    // should.
    const json must = mustWith(json::array({Term("path.tree", path)}), kvps);
    bool ok = false;
    auto curl = post(getRoot(path),
                     JsonRead::Dump(MakeQuery(must, nodeTypeShould(nodeTypes), from, size, kNodeBaseFields)), &ok);
    // total is filled through decodeHits only when the caller passes non-null.
    return DecodeOnSuccess(curl, ok, [total](const std::string& body) { return DecodeNodeBases(body, total); });
}

APIRet<std::vector<NodeEx>> Search::LSRecursiveEx(const std::string& path, const std::vector<std::string>& nodeTypes,
                                                  const std::vector<std::string>& extraFields, uint64_t from,
                                                  uint64_t size, const std::vector<KVP>& kvps) const
{
    const json must = mustWith(json::array({Term("path.tree", path)}), kvps);
    bool ok = false;
    auto curl = post(getRoot(path),
                     JsonRead::Dump(MakeQuery(must, nodeTypeShould(nodeTypes), from, size, sourceFields(extraFields))),
                     &ok);
    return DecodeOnSuccess(curl, ok, [&](const std::string& body) { return DecodeNodeExs(body, extraFields); });
}

APIRet<std::vector<NodeBase>> Search::SearchAll(const std::vector<KVP>& kvps, uint64_t from, uint64_t size) const
{
    bool ok = false;
    auto curl = post(std::string(),
                     JsonRead::Dump(
                         MakeQuery(mustWith(json::array(), kvps), json::array(), from, size, kNodeBaseFields)),
                     &ok);
    return DecodeOnSuccess(curl, ok, [](const std::string& body) { return DecodeNodeBases(body); });
}

APIRet<std::vector<NodeEx>> Search::SearchAncestors(const std::string& path, const std::vector<std::string>& nodeTypes,
                                                    const std::vector<std::string>& extraFields,
                                                    const std::vector<KVP>& kvps) const
{
    // A terms clause on path matches any ancestor. The repository is not narrowed, so all
    // repositories are searched, and a one-part path sends an empty terms list.
    const json must = mustWith(json::array({Terms("path", AncestorPaths(path))}), kvps);
    bool ok = false;
    auto curl = post(std::string(),
                     JsonRead::Dump(
                         MakeQuery(must, nodeTypeShould(nodeTypes), 0, mPageSize, sourceFields(extraFields))),
                     &ok);
    return DecodeOnSuccess(curl, ok, [&](const std::string& body) { return DecodeNodeExs(body, extraFields); });
}

APIRet<std::vector<Site>> Search::GetSites(std::vector<std::string> applicationTypes) const
{
    json siteTerm = json::object();
    // Written as {"term":{"nodeType":{"value":"Site"}}} rather than through Term; the application
    // types are alternatives.
    siteTerm["term"]["nodeType"]["value"] = "Site";
    const json must = json::array({siteTerm});
    json should = json::array();
    for (const auto& type : applicationTypes)
        should.push_back(Term("kc_s@applicationType", type));
    const json source = sourceFields(
        {"kc_s@siteName", "kc_s@title", "kc_id@repo-repositoryID", "kc_s@applicationType"});
    bool ok = false;
    auto curl = post(std::string(), JsonRead::Dump(MakeQuery(must, should, 0, mPageSize, source)), &ok);
    return DecodeOnSuccess(curl, ok, &Search::DecodeSites);
}

APIRet<std::vector<OrganizationInfo>> Search::GetOrganizationInfo(const std::vector<std::string>& rootPaths) const
{
    json should = json::array();
    // Each root adds one path alternative, and size equals the number of roots, allowing one
    // record per root; an empty list sends size 0.
    for (const auto& root : rootPaths)
        should.push_back(Term("path", root + "/KC:Setup/KivoCloudAccount"));
    const json source = sourceFields(
        {"kc_s@companyCode", "kc_s@readableName", "kc_id@repo-accountNumber", "kc_id@repo-repositoryID"});
    bool ok = false;
    auto curl = post(std::string(), JsonRead::Dump(MakeQuery(json::array(), should, 0, rootPaths.size(), source)), &ok);
    return DecodeOnSuccess(curl, ok, &Search::DecodeOrganizationInfos);
}

APIRet<OktaIDUserInfo> Search::GetUserInfoByOktaID(const std::string& userId) const
{
    bool ok = false;
    auto curl = post(std::string(), OktaIDQuery(userId), &ok);
    // Only the transport result is checked here; the body is decoded whatever the HTTP status.
    if (!ok)
        return APIRet<OktaIDUserInfo>(curl);
    return ToAPIRet(curl, DecodeOktaIDUserInfo(curl->body()));
}

} // namespace KivoCloudAPI
