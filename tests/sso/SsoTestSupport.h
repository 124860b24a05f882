#pragma once

#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ssotest {

// A private XDG_DATA_HOME per test, removed afterwards; the earlier value comes back.
using TempDataHome = testsupport::TempDataHome;

inline pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Exit status of the process, or -1 when it did not end normally.
inline int waitExit(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline int run(const std::vector<std::string>& args)
{
    return waitExit(spawn(args));
}

// Runs the Qt event loop until `done` holds or the (generous) limit passes; returns `done()`.
inline bool processEventsUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Runs the event loop until a marker posted now comes through: every notification queued before it has been
// delivered (or dropped) by then.
inline bool drainPostedEvents()
{
    auto through = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [through] { *through = true; }, Qt::QueuedConnection);
    return processEventsUntil([through] { return *through; });
}

// Runs `action` just before the next call queued to the application object is delivered: the first moment at
// which a notification is known to be queued.
class BeforeNextQueuedCall : public QObject {
public:
    explicit BeforeNextQueuedCall(std::function<void()> action) : mAction(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool ran() const { return !mAction; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (mAction && watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) {
            auto action = std::move(mAction);
            mAction = nullptr;
            action();
        }
        return false;
    }

private:
    std::function<void()> mAction;
};

} // namespace ssotest
