#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace devcloud {

// The last requests the platform hosts received (the control host's own requests are not kept), bounded so
// that a long fuzz run cannot grow it without end.
class RequestLog {
public:
    explicit RequestLog(size_t capacity = 20000);

    uint64_t nextSequence();
    void add(nlohmann::json entry);
    // Entries in arrival order, optionally only one domain and/or host label, and only after `since`.
    nlohmann::json entries(const std::string& domain, const std::string& label, uint64_t since) const;
    void clear();

    // Splits a raw request head into the request line and its header lines, both verbatim.
    static void splitHead(const std::string& rawHead, std::string& requestLine, nlohmann::json& headerLines,
                          nlohmann::json& headers);

private:
    mutable std::mutex mMutex;
    size_t mCapacity;
    uint64_t mNext = 1;
    uint64_t mDropped = 0;
    std::deque<nlohmann::json> mEntries;
};

} // namespace devcloud
