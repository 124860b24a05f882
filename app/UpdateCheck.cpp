#include "app/UpdateCheck.h"

#include "app/BackgroundWork.h"
#include "helpers/DeploymentConfig.h"
#include "http/CurlWrapper.h"

#include <QString>

#include <chrono>
#include <future>
#include <memory>
#include <system_error>

const char* const kP4ChangeList = "1559649";

namespace {

UpdateFeed& processFeed()
{
    static UpdateFeed sFeed;
    return sFeed;
}

} // namespace

void startFetchLatest(std::function<void()> done)
{
    processFeed().start(std::move(done));
}

std::string latestBuild()
{
    startFetchLatest();
    return processFeed().build();
}

std::string latestBuildInfo()
{
    startFetchLatest();
    return processFeed().info();
}

bool latestFetched(int waitMs)
{
    return processFeed().fetched(waitMs);
}

UpdateFeed::~UpdateFeed()
{
    if (mFeed.valid())
        mFeed.wait();
}

bool UpdateFeed::start(std::function<void()> done)
{
    if (done) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mEnded) {
            lock.unlock();
            done();
        } else {
            mWhenEnded.push_back(std::move(done));
        }
    }
    if (mInitialized)
        return false;
    // Both files on one thread, one after the other: the second reuses the first one's connection, so the start-up
    // keeps one TLS connection and one thread's memory for the feed instead of two.
    // One deadline for both, counted from here: the wait whoever asked for the feed may see.
    auto fetchBoth = [this, build = Deployment::feedFileURL("P4_CHANGELIST.txt"),
                      info = Deployment::feedFileURL("BUILD_INFO_Mac.txt"),
                      deadline = std::chrono::steady_clock::now() + mBound] {
        std::pair<std::string, std::string> texts;
        texts.first = fetchBefore(build, deadline);
        texts.second = fetchBefore(info, deadline);
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEnded = true;
            waiting.swap(mWhenEnded);
        }
        for (const auto& done : waiting)
            done();
        return texts;
    };
    auto promise = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
    try {
        mFeed = promise->get_future().share();
        BackgroundWork::start([fetchBoth, promise] { promise->set_value(fetchBoth()); });
    } catch (const std::system_error&) {
        // No thread to be had: the feed is read by whoever first asks for it.
        mFeed = std::async(std::launch::deferred, fetchBoth).share();
    }
    mInitialized = true;
    return true;
}

std::string UpdateFeed::build()
{
    return mFeed.valid() ? mFeed.get().first : std::string();
}

std::string UpdateFeed::info()
{
    return mFeed.valid() ? mFeed.get().second : std::string();
}

bool UpdateFeed::fetched(int waitMs) const
{
    return !mFeed.valid() || mFeed.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::timeout;
}

std::string UpdateFeed::fetchBefore(const std::string& url, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    // A time-out of 0 would mean none at all.
    if (left.count() <= 0)
        return {};
    return fetch(url, left);
}

std::string UpdateFeed::fetch(const std::string& url, std::chrono::milliseconds timeout)
{
    CurlWrapper request(url);
    request.setTimeoutMs(static_cast<unsigned long>(timeout.count()));
    // Feed files are a line or two of text.
    request.setMaxBodyBytes(uint64_t(1) << 20);
    if (!request.get() || request.httpCode() != 200)
        return {};
    return trim(request.body());
}

std::string UpdateFeed::trim(const std::string& body)
{
    static const char* const kBlanks = " \t\n";
    const size_t first = body.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        std::string rest;
        for (char c : body) {
            if (c != ' ')
                rest += c;
        }
        return rest;
    }
    const size_t last = body.find_last_not_of(kBlanks);
    return body.substr(first, last - first + 1);
}

std::string updateStatusText(const std::string& latest)
{
    if (latest.empty())
        return "Unable to check for updates.";
    if (latest == kP4ChangeList)
        return "You're on latest build!";
    return "Update available: #" + latest;
}

std::string updateLineText(const std::string& latest)
{
    // Rich text with the program's own link; the feed's build text is shown as text.
    return QString::fromStdString(updateStatusText(latest)).toHtmlEscaped().toStdString() + " <a href=\"" +
           QString::fromStdString(Deployment::feedFileURL("kivoSSO_Mac.zip")).toHtmlEscaped().toStdString() +
           "\">Download Latest</a>";
}
