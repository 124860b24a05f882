#include "sso/FileWatcher.h"

#include "sso/WatchContext.h"

namespace SSO {

FileWatcher::FileWatcher(const std::string& path)
    : mContext(std::make_unique<WatchContext>(path, [this]() { OnFileChanged(); }))
{
}

FileWatcher::~FileWatcher()
{
    StopWatching();
}

void FileWatcher::SetCallback(std::function<void(const std::string& path)> callback)
{
    mCallback = std::move(callback);
}

void FileWatcher::StartWatching()
{
    mContext->Start();
}

void FileWatcher::StopWatching()
{
    mContext->Stop();
}

void FileWatcher::OnFileChanged()
{
    // A copy: the callback may replace itself or end the watching.
    auto callback = mCallback;
    if (callback)
        callback(mContext->Path());
}

} // namespace SSO
