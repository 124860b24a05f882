#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace SSO {

// Watches the folder of one file with inotify on a thread named "SSOFileWatcher" and posts a notification to
// the Qt application's (GUI) thread whenever that file is created, written, renamed, replaced or removed.
// The folder is watched rather than the file, so atomic replacements (rename over the name) are seen.
// Notifications are coalesced: at most one is queued at a time, and it re-reads whatever is current.
// Start/Stop and the notifications run on the GUI thread; after Stop returns no notification reaches onChange.
class WatchContext {
public:
    WatchContext(std::string path, std::function<void()> onChange);
    ~WatchContext();
    WatchContext(const WatchContext&) = delete;
    WatchContext& operator=(const WatchContext&) = delete;

    const std::string& Path() const { return mPath; }
    bool IsWatching() const { return mThread.joinable(); }

    // Idempotent. Changes made after it returns are reported. False when the watcher thread could not be started.
    bool Start();
    // Idempotent. Joins the thread and revokes every notification already queued.
    void Stop();

private:
    // Shared with queued notifications through a weak pointer: dropping it revokes them.
    struct Delivery {
        std::function<void()> onChange;
        std::atomic<bool> pending{false};
    };

    struct FileSignature {
        bool exists = false;
        unsigned long long inode = 0;
        long long size = 0;
        long long mtimeNs = 0;
        bool operator==(const FileSignature& o) const
        {
            return exists == o.exists && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
        }
        bool operator!=(const FileSignature& o) const { return !(*this == o); }
    };
    static FileSignature SignatureOf(const std::string& path);

    void Run(int watch, FileSignature last);
    void Post();

    std::string mPath;
    std::string mFolder;
    std::string mName;
    int mInotifyFd = -1;
    int mWakeFd = -1;
    std::thread mThread;
    std::shared_ptr<Delivery> mDelivery;
    std::function<void()> mOnChange;
};

} // namespace SSO
