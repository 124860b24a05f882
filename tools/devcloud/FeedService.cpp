/*
 * Serves a small set of named files from an in-memory map guarded by one mutex. The control host
 * edits the map through set, remove and reset, while requests read it in handle. The constructor
 * calls reset, so the feed starts with its three default files, and reset restores exactly those.
 */
#include "tools/devcloud/FeedService.h"

namespace devcloud {

FeedService::FeedService()
{
    reset();
}

void FeedService::reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFiles.clear();
    mFiles["P4_CHANGELIST.txt"] = "1559649\n";
    mFiles["BUILD_INFO_Mac.txt"] = "kivoSSO 1.0 (1559649), local devcloud build feed\n";
    // An empty zip archive: just the end-of-central-directory record.
    mFiles["kivoSSO_Mac.zip"] = std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

void FeedService::set(const std::string& name, const std::string& content)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFiles[name] = content;
}

void FeedService::remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFiles.erase(name);
}

std::map<std::string, std::string> FeedService::files() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFiles;
}

bool FeedService::handle(ServiceCall& call)
{
    if (call.req.method != "GET")
        return false;
    // The name is the text after the last slash, e.g. "/feed/mac/BUILD_INFO_Mac.txt" gives
    // "BUILD_INFO_Mac.txt". A path ending in "/" gives an empty name.
    std::string name = call.path.substr(call.path.rfind('/') + 1);
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mFiles.find(name);
    if (it == mFiles.end()) {
        // An empty name gets the list of file names, one per line, unless a file named "" has been
        // set.
        if (name.empty()) {
            std::string list;
            for (const auto& [file, content] : mFiles)
                list += file + "\n";
            call.text(200, list);
            return true;
        }
        call.error(404, "not_found", "no feed file " + name);
        return true;
    }
    // Example: "a.zip" is served as application/zip. A file named just ".zip" is served as text.
    bool zip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
    call.text(200, it->second, zip ? "application/zip" : "text/plain; charset=utf-8");
    return true;
}

} // namespace devcloud
