/*
 * Test helpers that drive real Qt windows and an embedded web view. app() builds the X11
 * QApplication, and waitUntil and pump keep its event loop turning with short sleeps. runScript
 * and the page checks built on it wait for a script's answer that way. The xdotool wrappers inject
 * input through the X server while the same loop keeps running, so the tested windows keep
 * reacting.
 */
#include "tests/guisupport/GuiTest.h"

#include "DurUDOr/PlatformView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace guitest {

QApplication* app()
{
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return running;
    // Overwrite flag 0 keeps a platform the caller already chose; both must be set before the
    // QApplication is built.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("GDK_BACKEND", "x11", 0);
    // QApplication holds on to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "kivo_gui_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

UrlRecorder::UrlRecorder(const QStringList& schemes) : mSchemes(schemes)
{
    // QDesktopServices invokes the slot by the name "open", so that slot must keep its name and
    // its QUrl parameter.
    for (const QString& scheme : mSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : mSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url)
{
    urls.push_back(url);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a zero limit.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

std::optional<std::string> runScript(DurUDOr::PlatformView& view, const std::string& script, int timeoutMs)
{
    // Shared with the callback, so a result that arrives after a timeout writes into storage the
    // lambda still owns, not into a finished frame.
    auto value = std::make_shared<std::optional<std::string>>();
    view.RunJavascript(script, [value](const std::string& result) { *value = result; });
    if (!waitUntil([&] { return value->has_value(); }, timeoutMs))
        return std::nullopt;
    return **value;
}

bool waitForPage(DurUDOr::PlatformView& view, const std::string& url, int timeoutMs)
{
    return waitUntil(
        [&] {
            // The view's URL changes when the load starts; the document answering must be the new one.
            auto state = runScript(view, "location.href + ' ' + document.readyState", 2000);
            return view.URL() == url && state && *state == url + " complete";
        },
        timeoutMs);
}

bool settle(DurUDOr::PlatformView& view)
{
    return runScript(view, "'settled'").has_value();
}

bool pageFocused(DurUDOr::PlatformView& view, const std::string& id)
{
    const std::string script = id.empty() ? std::string("String(document.hasFocus())")
                                          : "String(document.hasFocus() && document.activeElement !== null && "
                                            "document.activeElement.id === '" +
                                                id + "')";
    // A timeout yields no value, which compares unequal to "true" and so counts as not focused.
    return runScript(view, script, 5000) == std::optional<std::string>("true");
}

namespace {

// The process's own event loop keeps running meanwhile: the clicked window may be ours.
bool xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    // False when the command is still running after 10 s, has crashed, or exited with a nonzero
    // code.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool xClick(const QPoint& global)
{
    // xdotool's synchronous move waits up to 15 s for a motion, which never comes when the pointer is there
    // already: the next click of xClickUntil at the same place would hang and fail.
    if (QCursor::pos() != global &&
        !xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())}))
        return false;
    return xdotool({"click", "1"});
}

bool xClickUntil(const QPoint& global, const std::function<bool()>& reached, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Each round clicks once, then gives the condition 2 s before clicking again. A failed click
    // or a passed deadline ends with false.
    while (!reached()) {
        if (deadline.hasExpired() || !xClick(global))
            return false;
        if (waitUntil(reached, 2000))
            return true;
    }
    return true;
}

bool xType(const std::string& text)
{
    return xdotool({"type", "--delay", "40", QString::fromStdString(text)});
}

bool xKey(const std::string& key)
{
    return xdotool({"key", QString::fromStdString(key)});
}

std::string resourcesDir()
{
    // cleanPath folds the "..": an executable in /build/tests gives /build/Resources.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Resources").toStdString();
}

} // namespace guitest
