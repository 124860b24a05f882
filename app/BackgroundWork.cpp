/*
 * Keeps one process-wide registry of the TransferControl of every live Ticket and a count of tasks
 * started by start(). cancelAll() cancels each registered control under the lock, then waits on
 * the condition variable until the count is zero or the time is up. Registration tickets are
 * registered for cancelling but are not counted, so cancelAll() never waits for their threads.
 */
#include "app/BackgroundWork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace BackgroundWork {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::set<TransferControl*> controls;
    int running = 0;
};

Registry& registry()
{
    // Never destroyed: detached tasks may still finish while the process exits.
    static auto* sRegistry = new Registry;
    return *sRegistry;
}

} // namespace

Ticket::Ticket()
{
    // Work started from a thread whose own control is already cancelled begins cancelled as well.
    if (const TransferControl* current = TransferControl::current(); current && current->cancelled())
        mControl.cancel();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.controls.insert(&mControl);
}

Ticket::~Ticket()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.controls.erase(&mControl);
}

Registration::Registration() : mScope(mTicket.control()) {}

void start(std::function<void()> task)
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The task is counted before its thread exists, so a cancelAll() that comes before the
        // thread runs still waits for it.
        ++r.running;
    }
    auto ticket = std::make_unique<Ticket>();
    // Detached: closing the window must not wait for a transfer; cancelAll() bounds how long it lingers.
    std::thread([task = std::move(task), ticket = std::move(ticket)]() mutable {
        {
            TransferControl::Scope scope(ticket->control());
            task();
        }
        // The ticket leaves the registry before running drops. When the count reaches zero, no
        // control of a start() task is still registered.
        ticket.reset();
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        --reg.running;
        reg.idle.notify_all();
    }).detach();
}

bool cancelAll(int waitMs)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (TransferControl* control : r.controls)
        control->cancel();
    // The predicate's value is returned, so a waitMs of 0 still reports true when nothing is
    // running.
    return r.idle.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return r.running == 0; });
}

} // namespace BackgroundWork
