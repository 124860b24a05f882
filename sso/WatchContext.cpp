#include "sso/WatchContext.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace SSO {

namespace {

// Writers that replace the file atomically show up as IN_MOVED_TO; writers in place as IN_CLOSE_WRITE
// (IN_MODIFY is left out on purpose: it fires on truncation, before the new content is there).
constexpr uint32_t kFileEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// While the folder is gone (or inotify is unavailable) the file is polled at this interval.
constexpr int kRetryMs = 250;

void splitPath(const std::string& path, std::string& folder, std::string& name)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

WatchContext::FileSignature WatchContext::SignatureOf(const std::string& path)
{
    FileSignature sig;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        sig.exists = true;
        sig.inode = st.st_ino;
        sig.size = st.st_size;
        sig.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return sig;
}

WatchContext::WatchContext(std::string path, std::function<void()> onChange)
    : mPath(std::move(path))
    , mOnChange(std::move(onChange))
{
    splitPath(mPath, mFolder, mName);
}

WatchContext::~WatchContext()
{
    Stop();
}

bool WatchContext::Start()
{
    if (mThread.joinable())
        return true;
    mWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeFd < 0)
        return false;
    // Without inotify the thread falls back to polling the file's signature.
    mInotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mDelivery = std::make_shared<Delivery>();
    mDelivery->onChange = mOnChange;
    // The watch is in place before Start returns, so a write right after it cannot slip through.
    const int watch = mInotifyFd >= 0 ? ::inotify_add_watch(mInotifyFd, mFolder.c_str(), kFileEvents | kFolderEvents)
                                      : -1;
    const FileSignature initial = SignatureOf(mPath);
    try {
        mThread = std::thread([this, watch, initial] { Run(watch, initial); });
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    return true;
}

void WatchContext::Stop()
{
    if (mThread.joinable()) {
        const uint64_t one = 1;
        while (::write(mWakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
        mThread.join();
    }
    if (mInotifyFd >= 0)
        ::close(mInotifyFd);
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    mInotifyFd = -1;
    mWakeFd = -1;
    mDelivery.reset();
}

void WatchContext::Post()
{
    auto delivery = mDelivery;
    if (!delivery || delivery->pending.exchange(true))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        delivery->pending = false;
        return;
    }
    std::weak_ptr<Delivery> weak = delivery;
    QMetaObject::invokeMethod(
        app,
        [weak]() {
            auto alive = weak.lock();
            if (!alive)
                return;
            // Cleared first: a change landing during the callback queues a fresh notification.
            alive->pending = false;
            if (alive->onChange)
                alive->onChange();
        },
        Qt::QueuedConnection);
}

void WatchContext::Run(int watch, FileSignature last)
{
    ::pthread_setname_np(::pthread_self(), "SSOFileWatcher");
    int wd = watch;
    alignas(struct inotify_event) char buffer[8192];

    for (;;) {
        if (wd < 0 && mInotifyFd >= 0) {
            wd = ::inotify_add_watch(mInotifyFd, mFolder.c_str(), kFileEvents | kFolderEvents);
            if (wd >= 0) {
                // Anything may have happened while the folder was not watched.
                const FileSignature now = SignatureOf(mPath);
                if (now != last)
                    Post();
                last = now;
            }
        }

        struct pollfd fds[2] = {{mWakeFd, POLLIN, 0}, {mInotifyFd, POLLIN, 0}};
        const int count = mInotifyFd >= 0 ? 2 : 1;
        const int rc = ::poll(fds, count, wd < 0 ? kRetryMs : -1);
        if (rc < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;

        bool changed = false;
        if (count == 2 && (fds[1].revents & POLLIN)) {
            for (;;) {
                const ssize_t n = ::read(mInotifyFd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t offset = 0; offset < n;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                    offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                    if (event->mask & IN_Q_OVERFLOW) {
                        changed = true;
                        continue;
                    }
                    if (event->wd != wd)
                        continue;
                    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                        // The folder went away: the file is gone with it; watch again once it is back.
                        if (!(event->mask & IN_IGNORED))
                            ::inotify_rm_watch(mInotifyFd, wd);
                        wd = -1;
                        changed = true;
                        continue;
                    }
                    if (event->len > 0 && std::strcmp(event->name, mName.c_str()) == 0)
                        changed = true;
                }
            }
        }
        if (wd < 0) {
            const FileSignature now = SignatureOf(mPath);
            changed = changed || now != last;
            last = now;
        } else if (changed) {
            last = SignatureOf(mPath);
        }
        if (changed)
            Post();
    }
}

} // namespace SSO
