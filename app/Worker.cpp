/*
 * Keeps a GUI-thread registry of every Worker built. Each worker runs its function under its own
 * ticket's transfer control and emits the result, and Terminate drains the registry.
 */
#include "app/Worker.h"

#include "app/BackgroundWork.h"

#include <utility>
#include <vector>

namespace {
// GUI thread only: workers are created there and Terminate runs there.
std::vector<Worker*>& workers()
{
    static std::vector<Worker*> sWorkers;
    return sWorkers;
}
} // namespace

Worker::Worker(QObject* parent, std::function<std::string()> fn)
    : QThread(parent)
    , mFunction(std::move(fn))
    , mTicket(std::make_unique<BackgroundWork::Ticket>())
{
    workers().push_back(this);
}

// Defined here, where BackgroundWork::Ticket is a complete type, so the unique_ptr can delete it.
Worker::~Worker() = default;

void Worker::run()
{
    TransferControl::Scope scope(mTicket->control());
    Q_EMIT resultReady(mFunction ? mFunction() : std::string());
}

void Worker::Terminate()
{
    std::vector<Worker*> all;
    // A second call finds the registry empty and deletes nothing.
    all.swap(workers());
    for (Worker* worker : all) {
        worker->wait();
        delete worker;
    }
}
