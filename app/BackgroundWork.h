#pragma once

#include "http/TransferControl.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

// Network work off the GUI thread. Every task's transfers can be stopped at once by cancelAll(), which is what
// lets the window close at once whatever is in flight.
namespace BackgroundWork {

// Runs `task` on a thread of its own, registered for cancelAll().
void start(std::function<void()> task);

// Stops the transfers of every registered thread (they end with CURLE_ABORTED_BY_CALLBACK) and waits up to
// `waitMs` for the tasks started by start() to return. True when none is left running.
bool cancelAll(int waitMs);

// A control registered for cancelAll() from the moment it is made. Made by the thread that starts some work and
// installed by the work's own thread (TransferControl::Scope), it is reached by a cancel that comes before that
// thread first runs, which a busy machine can delay for seconds. Made on a thread whose own control is cancelled,
// it starts cancelled.
class Ticket {
public:
    Ticket();
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    TransferControl& control() { return mControl; }

private:
    TransferControl mControl;
};

// Registers the current thread's transfers for cancelAll() while it lives, for threads started elsewhere.
class Registration {
public:
    Registration();
    TransferControl& control() { return mTicket.control(); }

private:
    Ticket mTicket;
    TransferControl::Scope mScope;
};

} // namespace BackgroundWork

// Runs `work` on a background thread and hands its result to `done` on the GUI thread, unless `receiver` is gone
// by then.
template <typename Work, typename Done>
void runInBackground(QObject* receiver, Work work, Done done)
{
    using Result = decltype(work());
    QPointer<QObject> guard(receiver);
    auto shared = std::make_shared<std::pair<Work, Done>>(std::move(work), std::move(done));
    BackgroundWork::start([guard, shared] {
        auto result = std::make_shared<Result>(shared->first());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, shared, result] {
                if (guard)
                    shared->second(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}
