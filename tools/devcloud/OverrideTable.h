#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devcloud {

// Test-set answers that replace or delay what a route would normally do.
struct Override {
    int id = 0;
    std::string domain; // empty: any; else a platform domain ("localhost:43123") or a domain name ("a")
    std::string label; // empty: any host label
    std::string method; // empty: any
    std::string path; // compared with the request path (still escaped, no query)
    std::string match = "prefix"; // "exact", "prefix" or "regex" (regex: against path and query)
    int status = 0; // 0: keep the route's own answer
    std::optional<std::string> body;
    std::string contentType = "application/json";
    nlohmann::json headers = nlohmann::json::object(); // added to the answer
    int delayMs = 0;
    bool drop = false; // close the connection without an answer
    int times = -1; // how many requests it applies to; -1: until removed
    int hits = 0;
};

class OverrideTable {
public:
    // Adds an override from its JSON description; returns its id, or 0 with `error` set.
    int add(const nlohmann::json& spec, std::string& error);
    // The first override for this request (counting one use), if any.
    std::optional<Override> take(const std::string& domain, const std::string& domainName, const std::string& label,
                                 const std::string& method, const std::string& path, const std::string& target);
    bool remove(int id);
    void clear();
    nlohmann::json list() const;

private:
    mutable std::mutex mMutex;
    int mNextId = 1;
    std::vector<Override> mOverrides;
};

} // namespace devcloud
