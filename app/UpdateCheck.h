#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The build's own change-list number, compared with the update feed's.
extern const char* const kP4ChangeList;

// Starts the background fetch of the update feed's two files (build number and build description) once per process;
// later calls start nothing. `done`, when given, is called once both fetches have ended: on the fetching thread,
// or at once on the caller's when they already have.
void startFetchLatest(std::function<void()> done = {});
// The fetched, trimmed feed texts; empty when the feed could not be read. Wait for the fetches to finish.
std::string latestBuild();
std::string latestBuildInfo();
// Waits up to `waitMs` for both fetches; true once they are done (also when nothing was started). Any thread.
bool latestFetched(int waitMs);

// The fetches behind startFetchLatest, as an object so that tests can run several in one process.
class UpdateFeed {
public:
    // Both files together get `bound`: the second fetch has what the first left, and is not started once it is
    // spent, so a stalled server holds the About box no longer than one fetch would.
    explicit UpdateFeed(std::chrono::milliseconds bound = kBound) : mBound(bound) {}
    // Waits for a fetch under way: it works on this object.
    ~UpdateFeed();
    UpdateFeed(const UpdateFeed&) = delete;
    UpdateFeed& operator=(const UpdateFeed&) = delete;
    static constexpr std::chrono::milliseconds kBound{20000};

    // Starts both fetches unless started before; false when this call started nothing. `done` as for
    // startFetchLatest.
    bool start(std::function<void()> done = {});
    std::string build();
    std::string info();
    bool fetched(int waitMs) const;

    // GET of `url` with the given time-out: the trimmed body, or the empty string on any failure or a status other
    // than 200.
    static std::string fetch(const std::string& url, std::chrono::milliseconds timeout = kBound);
    // fetch() with what is left until `deadline`; nothing is asked once it has passed.
    static std::string fetchBefore(const std::string& url, std::chrono::steady_clock::time_point deadline);
    // Leading and trailing blanks, tabs and line feeds go, carriage returns stay; a body of nothing else loses
    // only its blanks.
    static std::string trim(const std::string& body);

private:
    std::chrono::milliseconds mBound;
    bool mInitialized = false;
    // Used by the fetching thread until the destructor has waited for it.
    std::mutex mMutex;
    bool mEnded = false;
    std::vector<std::function<void()>> mWhenEnded;
    // Build number and build description.
    std::shared_future<std::pair<std::string, std::string>> mFeed;
};

// "Unable to check for updates.", "You're on latest build!" or "Update available: #<latest>".
std::string updateStatusText(const std::string& latest);
// The status text followed by the rich-text link to the newest package.
std::string updateLineText(const std::string& latest);
