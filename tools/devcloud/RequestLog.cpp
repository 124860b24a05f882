/*
 * Records the requests answered by the platform hosts in a mutex-guarded deque of JSON entries
 * ordered by their "seq" number. nextSequence numbers a request when it arrives, and add inserts
 * its entry at that position once the answer is done, so slow answers do not reorder the log. When
 * the deque exceeds its capacity the oldest entries are dropped. entries filters a copy for
 * readers, and splitHead parses a raw request head into the fields an entry stores.
 */
#include "tools/devcloud/RequestLog.h"

#include <algorithm>

using nlohmann::json;

namespace devcloud {

RequestLog::RequestLog(size_t capacity) : mCapacity(capacity) {}

uint64_t RequestLog::nextSequence()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Numbers start at 1, so since = 0 returns every kept entry.
    return mNext++;
}

void RequestLog::add(json entry)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Entries are added when their answer is done; keep them sorted by arrival.
    uint64_t seq = entry.value("seq", 0ULL);
    // upper_bound puts an entry after existing ones with the same seq. An entry without seq counts
    // as 0, goes to the front, and is the first dropped. An entry with seq 5 added after seq 7
    // lands before 7.
    auto pos = std::upper_bound(mEntries.begin(), mEntries.end(), seq,
                                [](uint64_t s, const json& e) { return s < e.value("seq", 0ULL); });
    mEntries.insert(pos, std::move(entry));
    while (mEntries.size() > mCapacity) {
        mEntries.pop_front();
        ++mDropped;
    }
}

json RequestLog::entries(const std::string& domain, const std::string& label, uint64_t since) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    json out = json::array();
    for (const auto& e : mEntries) {
        // `since` is exclusive: a reader passes the last seq it saw.
        if (e.value("seq", 0ULL) <= since)
            continue;
        if (!domain.empty() && e.value("domain", "") != domain)
            continue;
        if (!label.empty() && e.value("label", "") != label)
            continue;
        out.push_back(e);
    }
    return out;
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries.clear();
    // mNext is not reset, so numbers keep rising after a clear and a reader's `since` still works.
    mDropped = 0;
}

void RequestLog::splitHead(const std::string& rawHead, std::string& requestLine, json& headerLines, json& headers)
{
    headerLines = json::array();
    headers = json::array();
    size_t pos = 0;
    bool first = true;
    // Lines end at LF with one trailing CR removed. The first line is the request line, and the
    // first empty line ends the headers.
    while (pos < rawHead.size()) {
        size_t end = rawHead.find('\n', pos);
        std::string line = rawHead.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos = end == std::string::npos ? rawHead.size() : end + 1;
        if (first) {
            requestLine = line;
            first = false;
            continue;
        }
        if (line.empty())
            break;
        headerLines.push_back(line);
        size_t colon = line.find(':');
        // A line without a colon becomes a header named by the whole line with an empty value.
        // Only leading blanks of a value are trimmed, so "Host:  a.b " gives ["Host", "a.b "].
        std::string name = line.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        size_t start = value.find_first_not_of(" \t");
        value = start == std::string::npos ? "" : value.substr(start);
        headers.push_back(json::array({name, value}));
    }
}

} // namespace devcloud
