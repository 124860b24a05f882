/*
 * Answers the search host's two query addresses. handle checks the method and path, requires a
 * token user, reads the body as a JSON query, and validates from, size and _source before taking
 * the read lock. Under the lock it builds the user's documents with searchDocuments and runs
 * matches on each one, counting every hit but returning only the from/size window. matches is a
 * recursive evaluator over the supported clause kinds.
 */
#include "tools/devcloud/SearchService.h"

#include "tools/devcloud/PlatformText.h"
#include "tools/devcloud/SearchDocuments.h"

using nlohmann::json;

namespace devcloud {
namespace {

constexpr int64_t kMaxWindow = 10000;

bool sameValue(const json& a, const json& b)
{
    // Strings and numbers compare by the number's JSON text, so "5" equals 5 but "5.0" does not
    // equal 5.
    if (a == b)
        return true;
    if (a.is_string() && b.is_number())
        return a.get<std::string>() == b.dump();
    if (a.is_number() && b.is_string())
        return a.dump() == b.get<std::string>();
    return false;
}

// True when the document's field (or any element of an array field) equals `value`.
bool fieldEquals(const json& doc, const std::string& field, const json& value)
{
    // "path.tree" matches the path itself or anything below it. Prefix "r1/Doc" matches "r1/Doc/x"
    // but not "r1/Docs", because the next character must be '/'.
    if (field == "path.tree") {
        if (!value.is_string() || !doc.contains("path") || !doc["path"].is_string())
            return false;
        std::string path = doc["path"].get<std::string>();
        std::string prefix = canonicalPath(value.get<std::string>());
        if (!prefix.empty() && prefix.back() == '/')
            prefix.pop_back();
        return path == prefix || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                                  path[prefix.size()] == '/');
    }
    std::string name = field;
    // A ".keyword" suffix is stripped, so "name.keyword" reads "name". The size > 8 test leaves a
    // bare ".keyword" unchanged.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".keyword") == 0)
        name.resize(name.size() - 8);
    auto it = doc.find(name);
    if (it == doc.end())
        return false;
    // Paths match whichever way the asker escaped them.
    if (name == "path" && value.is_string() && it->is_string())
        return *it == canonicalPath(value.get<std::string>());
    // An array field matches when any of its elements does.
    if (it->is_array()) {
        for (const auto& element : *it)
            if (sameValue(element, value))
                return true;
        return false;
    }
    return sameValue(*it, value);
}

bool clauseList(const json& value, std::vector<json>& out, std::string& error)
{
    // A single object counts as a list with one clause.
    if (value.is_array()) {
        for (const auto& c : value)
            out.push_back(c);
        return true;
    }
    if (value.is_object()) {
        out.push_back(value);
        return true;
    }
    error = "a bool clause list must be an array or an object";
    return false;
}

} // namespace

bool SearchService::matches(const json& clause, const json& doc, std::string& error, int depth)
{
    // The depth cap bounds recursion on deeply nested bool queries.
    if (depth > 32) {
        error = "query nested too deeply";
        return false;
    }
    if (!clause.is_object() || clause.size() != 1) {
        error = "each query clause must be an object with exactly one member";
        return false;
    }
    const std::string& kind = clause.begin().key();
    const json& body = clause.begin().value();
    if (kind == "match_all")
        return true;
    if (kind == "term") {
        if (!body.is_object() || body.size() != 1) {
            error = "\"term\" needs exactly one field";
            return false;
        }
        const json& v = body.begin().value();
        // This is the long form {"field": {"value": x}}. Any other members of the inner object are
        // ignored.
        if (v.is_object()) {
            if (!v.contains("value")) {
                error = "the long form of \"term\" needs \"value\"";
                return false;
            }
            return fieldEquals(doc, body.begin().key(), v["value"]);
        }
        if (v.is_array() || v.is_null()) {
            error = "\"term\" takes a single value";
            return false;
        }
        return fieldEquals(doc, body.begin().key(), v);
    }
    if (kind == "terms") {
        if (!body.is_object() || body.size() != 1 || !body.begin().value().is_array()) {
            error = "\"terms\" needs exactly one field with an array of values";
            return false;
        }
        // "terms" matches when any listed value matches, so an empty list never matches.
        for (const auto& v : body.begin().value())
            if (fieldEquals(doc, body.begin().key(), v))
                return true;
        return false;
    }
    if (kind == "bool") {
        if (!body.is_object()) {
            error = "\"bool\" needs an object";
            return false;
        }
        std::vector<json> must, should, mustNot;
        for (const auto& [key, value] : body.items()) {
            // "filter" is merged into must, since scores are constant and it only restricts the
            // hits.
            if (key == "must" || key == "filter") {
                if (!clauseList(value, must, error))
                    return false;
            } else if (key == "should") {
                if (!clauseList(value, should, error))
                    return false;
            } else if (key == "must_not") {
                if (!clauseList(value, mustNot, error))
                    return false;
            } else if (key != "minimum_should_match" && key != "boost") {
                error = "unsupported bool member \"" + key + "\"";
                return false;
            }
        }
        // By default should counts only when there is no must: should [a, b] alone needs one hit,
        // while must [c] with should [a] needs none.
        int64_t minimum = must.empty() && !should.empty() ? 1 : 0;
        if (body.contains("minimum_should_match")) {
            const json& msm = body["minimum_should_match"];
            // A negative integer is accepted and makes the should test always pass. String forms
            // must be plain digits shorter than 10 characters, so stoll cannot overflow, and
            // percentages are rejected.
            if (msm.is_number_integer())
                minimum = msm.get<int64_t>();
            else if (msm.is_string() && !msm.get<std::string>().empty() &&
                     msm.get<std::string>().find_first_not_of("0123456789") == std::string::npos &&
                     msm.get<std::string>().size() < 10)
                minimum = std::stoll(msm.get<std::string>());
            else {
                error = "\"minimum_should_match\" must be a whole number";
                return false;
            }
        }
        // Clauses are not short-circuited, so a malformed clause anywhere is reported whatever the
        // document. This relies on error being empty on entry.
        bool result = true;
        for (const auto& c : must) {
            bool ok = matches(c, doc, error, depth + 1);
            if (!error.empty())
                return false;
            result = result && ok;
        }
        for (const auto& c : mustNot) {
            bool ok = matches(c, doc, error, depth + 1);
            if (!error.empty())
                return false;
            result = result && !ok;
        }
        int64_t hits = 0;
        for (const auto& c : should) {
            bool ok = matches(c, doc, error, depth + 1);
            if (!error.empty())
                return false;
            hits += ok ? 1 : 0;
        }
        return result && hits >= minimum;
    }
    error = "unsupported query clause \"" + kind + "\"";
    return false;
}

bool SearchService::handle(ServiceCall& call)
{
    const std::string& m = call.req.method;
    if (m != "POST" && m != "GET")
        return false;
    std::string repo, rest;
    // The address is either the all-repositories path or
    // "/_kivo/search/nodes/repo/<repo>/_search". rest must be longer than "/_search" so that a
    // repository part remains.
    if (call.path == "/_kivo/search/nodes/all/_search") {
        repo.clear();
    } else if (call.pathStartsWith("/_kivo/search/nodes/repo/", rest) && rest.size() > 8 &&
               rest.compare(rest.size() - 8, 8, "/_search") == 0) {
        repo = rest.substr(0, rest.size() - 8);
        if (repo.empty() || repo.find('/') != std::string::npos) {
            call.error(400, "bad_request", "malformed repository in the address");
            return true;
        }
    } else {
        return false;
    }

    // Each early `return true` means the answer (401, a body error, or 400) is already set.
    auto user = call.requireUser();
    if (!user)
        return true;
    json query;
    std::string body;
    if (!call.readBody(body))
        return true;
    // An empty body is an empty query: match_all, from 0, size 10.
    if (body.empty()) {
        query = json::object();
    } else {
        query = json::parse(body, nullptr, false);
        if (query.is_discarded() || !query.is_object()) {
            call.error(400, "malformed_json", "the query is not a JSON object");
            return true;
        }
    }

    auto number = [&](const char* key, int64_t fallback, int64_t& out) {
        if (!query.contains(key)) {
            out = fallback;
            return true;
        }
        if (!query[key].is_number_integer() || query[key].get<int64_t>() < 0) {
            call.error(400, "bad_request", std::string("\"") + key + "\" must be a whole number >= 0");
            return false;
        }
        out = query[key].get<int64_t>();
        return true;
    };
    int64_t from = 0, size = 10;
    if (!number("from", 0, from) || !number("size", 10, size))
        return true;
    // The window is checked on the sum, so from 9995 with size 10 (10005) is rejected.
    if (from + size > kMaxWindow) {
        call.error(400, "bad_request", "from + size must not exceed 10000");
        return true;
    }
    json clause = query.contains("query") ? query["query"] : json{{"match_all", json::object()}};

    std::vector<std::string> includes;
    bool wholeSource = true, noSource = false;
    // false gives empty sources and true whole ones. A string keeps one field. An array keeps the
    // listed fields, and an empty array keeps the whole source.
    if (query.contains("_source")) {
        const json& s = query["_source"];
        if (s.is_boolean()) {
            noSource = !s.get<bool>();
        } else if (s.is_string()) {
            includes.push_back(s.get<std::string>());
            wholeSource = false;
        } else if (s.is_array()) {
            for (const auto& f : s) {
                if (!f.is_string()) {
                    call.error(400, "bad_request", "\"_source\" lists field names");
                    return true;
                }
                includes.push_back(f.get<std::string>());
            }
            wholeSource = includes.empty();
        } else {
            call.error(400, "bad_request", "\"_source\" must be a list of field names or a boolean");
            return true;
        }
    }

    call.state.read([&](const PlatformData& data) {
        // A named repository gets 404 when unknown and 403 when the user is not a member of its
        // organization. searchDocuments applies its own visibility check as well.
        if (!repo.empty()) {
            const Organization* org = data.organizations.byRepo(repo);
            if (!org) {
                call.error(404, "not_found", "no repository " + repo);
                return;
            }
            if (!OrganizationTable::hasMember(*user, org->accountNumber)) {
                call.error(403, "forbidden", "no access to repository " + repo);
                return;
            }
        }
        json hits = json::array();
        int64_t total = 0;
        for (const auto& doc : searchDocuments(data.tree, data.users, data.organizations, *user, repo)) {
            std::string error;
            bool ok = matches(clause, doc, error);
            // Clause errors surface only while documents are evaluated, so with no documents a
            // malformed query still gets 200 with no hits.
            if (!error.empty()) {
                call.error(400, "parsing_exception", error);
                return;
            }
            if (!ok)
                continue;
            // total counts every match, but only matches with positions from to from + size - 1
            // are returned: from 10 and size 5 return matches 10 to 14.
            if (total >= from && total < from + size) {
                json source = json::object();
                if (wholeSource && !noSource)
                    source = doc;
                else if (!noSource)
                    for (const auto& f : includes)
                        if (doc.contains(f))
                            source[f] = doc[f];
                // Every hit scores 1.0 because nothing ranks the results.
                hits.push_back({{"_index", "nodes"}, {"_id", doc["nodeId"]}, {"_score", 1.0}, {"_source", source}});
            }
            ++total;
        }
        // "total" is a plain number, and max_score is 0 when nothing matched.
        call.json(200, {{"took", 1},
                        {"timed_out", false},
                        {"hits", {{"total", total}, {"max_score", total ? 1.0 : 0.0}, {"hits", hits}}}});
    });
    return true;
}

} // namespace devcloud
