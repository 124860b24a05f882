#include "app/commands/CommandRunner.h"

#include "app/BackgroundWork.h"
#include "http/TransferControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace Commands {

namespace {

constexpr int kBusyLineDelayMs = 300;

// Shared by the waiting GUI thread and the worker; outlives both through shared ownership.
struct Waiting {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<TransferControl*> control{nullptr};
    std::mutex mutex; // guards the control against the worker's end

    void cancel()
    {
        cancelRequested = true;
        std::lock_guard<std::mutex> lock(mutex);
        if (TransferControl* c = control)
            c->cancel();
    }
};

// Swallows user input everywhere but the Cancel button while a command waits. Input from the display reaches the
// window object first and is handed on to the widget under the pointer or with the focus, where it is seen again:
// so only widgets are filtered, else the Cancel click itself would be lost.
class InputHold : public QObject {
public:
    explicit InputHold(QObject* allowed) : mAllowed(allowed) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        switch (event->type()) {
        // Sent to actions and shortcut objects, never seen by a widget.
        case QEvent::Shortcut: return target != mAllowed;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu: return target->isWidgetType() && target != mAllowed;
        default: return false;
        }
    }

private:
    QObject* mAllowed;
};

std::string size(long long bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%lld B", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

std::string busyText(const std::string& host, int seconds, long long sent, long long total)
{
    const std::string where = host.empty() ? std::string("the platform") : host;
    // A request body that has gone out entirely leaves the wait for the answer.
    if (total > 0 && sent < total) {
        const long long percent = sent * 100 / total;
        return "Uploading to " + where + " … " + size(sent) + " of " + size(total) + " (" + std::to_string(percent) +
               " %)";
    }
    return "Waiting for " + where + " … " + std::to_string(seconds) + " s";
}

void runWaiting(QWidget& window, const std::function<void()>& work)
{
    auto waiting = std::make_shared<Waiting>();
    BackgroundWork::start([waiting, &work] {
        TransferControl* control = TransferControl::current();
        {
            std::lock_guard<std::mutex> lock(waiting->mutex);
            waiting->control = control;
        }
        if (waiting->cancelRequested && control)
            control->cancel();
        work();
        {
            std::lock_guard<std::mutex> lock(waiting->mutex);
            waiting->control = nullptr;
        }
        waiting->done = true;
    });

    QWidget* line = window.findChild<QWidget*>("busyLine");
    auto* text = line ? line->findChild<QLabel*>("busyText") : nullptr;
    auto* cancel = line ? line->findChild<QPushButton*>("busyCancel") : nullptr;
    InputHold hold(cancel);
    QMetaObject::Connection onCancel;
    if (cancel)
        onCancel = QObject::connect(cancel, &QPushButton::clicked, cancel, [waiting] { waiting->cancel(); });

    // While the line shows, only Cancel takes input, so it takes the keyboard too; the focus goes back after.
    QPointer<QWidget> focusBefore;
    bool focusMoved = false;

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    auto update = [&] {
        if (waiting->done) {
            loop.quit();
            return;
        }
        if (!line || clock.elapsed() < kBusyLineDelayMs)
            return;
        std::string host;
        long long sent = 0;
        long long total = 0;
        {
            std::lock_guard<std::mutex> lock(waiting->mutex);
            if (TransferControl* c = waiting->control) {
                host = c->host();
                sent = c->uploaded();
                total = c->uploadTotal();
            }
        }
        text->setText(QString::fromStdString(busyText(host, static_cast<int>(clock.elapsed() / 1000), sent, total)));
        line->show();
        if (cancel && !focusMoved && window.isActiveWindow()) {
            focusMoved = true;
            focusBefore = QApplication::focusWidget();
            cancel->setFocus(Qt::OtherFocusReason);
        }
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, update);
    tick.start(50);
    update();
    if (!waiting->done)
        loop.exec();
    // A nested loop can be ended early (the application quitting): the work still has to finish, since it
    // refers to the caller's frame. Cancelled, it does so at once.
    while (!waiting->done) {
        waiting->cancel();
        QThread::msleep(5);
    }
    tick.stop();
    if (onCancel)
        QObject::disconnect(onCancel);
    if (line)
        line->hide();
    if (focusMoved && focusBefore)
        focusBefore->setFocus(Qt::OtherFocusReason);
}

} // namespace Commands
