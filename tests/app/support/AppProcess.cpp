/*
 * Helpers for tests that watch a started kivoSSO process from outside. They provide a lazily
 * created application object and a wait that keeps events flowing. Others give the trimmed output
 * of an external tool, the visible windows of a process found with xdotool, and the process that
 * owns SingleInstance::kService on the session bus.
 */
#include "tests/app/support/AppProcess.h"

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <cerrno>

namespace apptest {

QCoreApplication& coreApp()
{
    static int argc = 1;
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // life.
    static char* argv[] = {program_invocation_short_name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is checked about every 20 ms, with events processed between checks.
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return condition();
}

QString toolOutput(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList windowsOf(qint64 pid, const QString& name)
{
    const QString found = toolOutput("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                                                 "--name", name});
    // xdotool prints one window ID per line; empty output gives an empty list rather than one
    // empty entry.
    return found.isEmpty() ? QStringList() : found.split('\n');
}

qint64 busNameOwner()
{
    const auto owner = QDBusConnection::sessionBus().interface()->servicePid(SingleInstance::kService);
    // An invalid reply, when no process owns the name or the call fails, gives 0.
    return owner.isValid() ? qint64(owner.value()) : 0;
}

} // namespace apptest
