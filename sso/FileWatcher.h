#pragma once

#include <functional>
#include <memory>
#include <string>

namespace SSO {

class WatchContext;

// Reports changes of one file (creation, writing, renaming, removal) to a callback on the GUI thread.
// Needs a QCoreApplication; use on the GUI thread only.
class FileWatcher {
public:
    explicit FileWatcher(const std::string& path);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    void SetCallback(std::function<void(const std::string& path)> callback);
    void StartWatching();
    // Also revokes notifications that are already queued.
    void StopWatching();
    void OnFileChanged();

private:
    std::unique_ptr<WatchContext> mContext;
    std::function<void(const std::string& path)> mCallback;
};

} // namespace SSO
