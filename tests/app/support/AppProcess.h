#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;

// For the tests that start the real kivoSSO program and watch it from outside: over the session bus, with the X
// tools and through its files.
namespace apptest {

// The test program's own application object, without a display connection; named after the test program.
QCoreApplication& coreApp();

// Runs the event loop until `condition` holds; false when it did not within `ms`.
bool waitFor(const std::function<bool()>& condition, int ms = 60000);

// Standard output of a program (an X tool, ldd), trimmed; empty when it gave none within 30 s.
QString toolOutput(const QString& program, const QStringList& args);

// Visible windows of a process whose title matches `name` (a regular expression), as the window manager sees them.
QStringList windowsOf(qint64 pid, const QString& name = QStringLiteral("."));

// The process that owns the window's name on the session bus; 0 when none does.
qint64 busNameOwner();

} // namespace apptest
