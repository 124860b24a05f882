#pragma once

#include <QThread>

#include <functional>
#include <memory>
#include <string>

// Runs one function on its own thread and hands the text it returns to the GUI thread through `resultReady`.
// Every worker is registered for the process's lifetime; Terminate() waits for all of them and frees them.
namespace BackgroundWork {
class Ticket;
}

class Worker : public QThread {
    Q_OBJECT
public:
    Worker(QObject* parent, std::function<std::string()> fn);
    ~Worker() override;

    // Waits for each registered worker in construction order, without a time limit, then deletes it.
    static void Terminate();

Q_SIGNALS:
    void resultReady(std::string inStr);

protected:
    void run() override;

private:
    std::function<std::string()> mFunction;
    // Registered for cancellation from construction on, not from when the thread first runs.
    std::unique_ptr<BackgroundWork::Ticket> mTicket;
};
