/*
 * Keeps a mutex-guarded list of test overrides: add() checks a JSON description and appends it
 * with the next id, take() tests each incoming request against the entries in insertion order, and
 * remove(), clear() and list() manage and report the list. take() counts a hit on the first
 * matching entry and returns a copy of it. An entry with a positive times count is decremented on
 * each use and erased when the count reaches zero. Each public method takes mMutex before it
 * touches the list, so matching, counting and erasing happen as one step.
 */
#include "tools/devcloud/OverrideTable.h"

#include <regex>

using nlohmann::json;

namespace devcloud {
namespace {

// Serializes every field for list(); body is written only when set, so an unset body and an empty
// one stay distinct.
json toJson(const Override& o)
{
    json j = {{"id", o.id},           {"domain", o.domain},   {"label", o.label},   {"method", o.method},
              {"path", o.path},       {"match", o.match},     {"status", o.status}, {"contentType", o.contentType},
              {"headers", o.headers}, {"delayMs", o.delayMs}, {"drop", o.drop},     {"times", o.times},
              {"hits", o.hits}};
    if (o.body)
        j["body"] = *o.body;
    return j;
}

} // namespace

// Reads every member with a default, then validates. mNextId starts at 1 and only grows, so the 0
// returned on failure never names a stored override.
int OverrideTable::add(const json& spec, std::string& error)
{
    if (!spec.is_object()) {
        error = "an override is a JSON object";
        return 0;
    }
    Override o;
    try {
        // value() throws when a member is present with the wrong type (for example "status": "x");
        // the catch below turns that into a "bad override" error.
        o.domain = spec.value("domain", "");
        o.label = spec.value("label", "");
        o.method = spec.value("method", "");
        o.path = spec.value("path", "");
        o.match = spec.value("match", "prefix");
        o.status = spec.value("status", 0);
        // A string body is used as it stands; any other JSON body is stored as its serialized
        // text, so {"a":1} becomes the text {"a":1}.
        if (spec.contains("body")) {
            if (spec["body"].is_string())
                o.body = spec["body"].get<std::string>();
            else
                o.body = spec["body"].dump();
        }
        o.contentType = spec.value("contentType", "application/json");
        o.headers = spec.value("headers", json::object());
        o.delayMs = spec.value("delayMs", 0);
        o.drop = spec.value("drop", false);
        o.times = spec.value("times", -1);
    } catch (const std::exception& e) {
        error = std::string("bad override: ") + e.what();
        return 0;
    }
    if (o.match != "exact" && o.match != "prefix" && o.match != "regex") {
        error = "\"match\" is exact, prefix or regex";
        return 0;
    }
    // Compiling the pattern here rejects a bad regular expression at add time, so the std::regex
    // that take() builds from it later does not throw.
    if (o.match == "regex") {
        try {
            std::regex check(o.path);
        } catch (const std::exception&) {
            error = "\"path\" is not a valid regular expression";
            return 0;
        }
    }
    // Status 0 passes because it means keep the route's answer. times 0 is refused, but any
    // negative times passes and, like -1, never counts down in take().
    if (!o.headers.is_object() || (o.status != 0 && (o.status < 100 || o.status > 599)) || o.delayMs < 0 ||
        o.delayMs > 600000 || o.times == 0) {
        error = "bad headers, status (100-599), delayMs (0-600000) or times";
        return 0;
    }
    // Header names may not contain a colon or line break, and values may not contain line breaks,
    // so one header cannot add further header lines to the answer.
    for (const auto& [name, value] : o.headers.items())
        if (!value.is_string() || name.find_first_of(":\r\n") != std::string::npos ||
            value.get<std::string>().find_first_of("\r\n") != std::string::npos) {
            error = "header values must be single-line strings";
            return 0;
        }
    // Validation above runs without the lock; only id assignment and insertion need it.
    std::lock_guard<std::mutex> lock(mMutex);
    o.id = mNextId++;
    mOverrides.push_back(o);
    return o.id;
}

std::optional<Override> OverrideTable::take(const std::string& domain, const std::string& domainName,
                                            const std::string& label, const std::string& method,
                                            const std::string& path, const std::string& target)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mOverrides.begin(); it != mOverrides.end(); ++it) {
        Override& o = *it;
        // A domain filter matches either the platform domain or the domain name; an empty filter
        // matches any.
        if (!o.domain.empty() && o.domain != domain && o.domain != domainName)
            continue;
        if (!o.label.empty() && o.label != label)
            continue;
        // A GET override also answers HEAD requests.
        if (!o.method.empty() && o.method != method && !(o.method == "GET" && method == "HEAD"))
            continue;
        // exact and prefix compare only the path; regex searches target (path plus query) and
        // matches anywhere unless anchored. Example: prefix "/api" hits "/api/x" and also
        // "/apiary".
        bool hit = false;
        if (o.match == "exact")
            hit = o.path == path;
        else if (o.match == "prefix")
            hit = path.compare(0, o.path.size(), o.path) == 0;
        else
            hit = std::regex_search(target, std::regex(o.path));
        if (!hit)
            continue;
        // The hit is counted on the stored entry before copying, so the returned copy already
        // includes this use.
        ++o.hits;
        Override copy = o;
        // Example: times 2 becomes 1 on the first match; the second match makes it 0 and erases
        // the entry. The copy keeps the times value from before this use. Erasing is harmless
        // because the loop returns at once.
        if (o.times > 0 && --o.times == 0)
            mOverrides.erase(it);
        return copy;
    }
    return std::nullopt;
}

// Returns false when no entry has this id, including one already used up by take().
bool OverrideTable::remove(int id)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mOverrides.begin(); it != mOverrides.end(); ++it)
        if (it->id == id) {
            mOverrides.erase(it);
            return true;
        }
    return false;
}

void OverrideTable::clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mOverrides.clear();
}

// Entries appear in insertion order, the order in which take() tries them.
json OverrideTable::list() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    json out = json::array();
    for (const auto& o : mOverrides)
        out.push_back(toJson(o));
    return out;
}

} // namespace devcloud
