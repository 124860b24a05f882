#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AppProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/SharedCloud.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

// kivoSSO in a Wayland session, started the way the desktop starts it: WAYLAND_DISPLAY and XWayland's DISPLAY set,
// no QT_QPA_PLATFORM or GDK_BACKEND, so the program picks X11 for both toolkits itself. weston runs on its X11
// back end inside the test's Xvfb: its seat gets real keyboard and pointer input from xdotool there and hands it
// to XWayland, as it would input from real devices.
namespace {

using nlohmann::json;

QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "app_wayland_session_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication instance(argc, argv);
    return instance;
}

using apptest::waitFor;

// Standard output of a tool on a given X display; empty when it failed.
QString tool(const QString& display, const QString& program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Position and size of a window's inside on its display's root window (xwininfo: xdotool's geometry counts a
// reparenting frame twice).
QRect windowRect(const QString& display, const QString& window)
{
    const QString info = tool(display, "xwininfo", {"-id", window});
    const auto number = [&](const char* label) {
        const auto match = QRegularExpression(QString(label) + R"(:\s*(-?\d+))").match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

QString firstWindowNamed(const QString& display, const QString& name)
{
    return tool(display, "xdotool", {"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
}

// weston with XWayland on the current X display, with a private runtime folder and session bus, as a desktop
// login has them.
class WestonSession {
public:
    explicit WestonSession(const std::string& runtimeDir)
        : mRuntime(QString::fromStdString(runtimeDir))
        , mSocket(QStringLiteral("kivo-wayland-%1").arg(::getpid()))
        , mLog(mRuntime + "/weston.log")
    {
        QDir().mkpath(mRuntime);
        ::chmod(mRuntime.toLocal8Bit().constData(), 0700);
        mBus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", mRuntime);
        env.remove("WAYLAND_DISPLAY");
        mProcess.setProcessEnvironment(env);
        mProcess.setProcessChannelMode(QProcess::MergedChannels);
        mProcess.start("weston",
                       {"--backend=x11-backend.so", "--use-pixman", "--width=1024", "--height=768", "--xwayland",
                        "--socket=" + mSocket, "--idle-time=0", "--no-config", "--log=" + mLog});
    }

    ~WestonSession()
    {
        for (QProcess* process : {&mProcess, &mBus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Waits until weston serves its socket and has said which X display XWayland serves and which window of
    // the outer display shows its output.
    bool waitUntilUp()
    {
        return waitFor(
                   [&] {
                       if (mProcess.state() == QProcess::NotRunning)
                           return true;
                       const QString text = log();
                       const auto display = QRegularExpression(R"(xserver listening on display (:\d+))").match(text);
                       const auto output = QRegularExpression(R"(x11 output \d+x\d+, window id (\d+))").match(text);
                       if (!display.hasMatch() || !output.hasMatch() || !QFile::exists(mRuntime + "/" + mSocket))
                           return false;
                       if (mBusAddress.isEmpty() && mBus.canReadLine())
                           mBusAddress = QString::fromUtf8(mBus.readLine()).trimmed();
                       if (mBusAddress.isEmpty())
                           return false;
                       mXDisplay = display.captured(1);
                       mOutputWindow = output.captured(1);
                       return true;
                   },
                   30000) &&
               !mXDisplay.isEmpty();
    }

    QString log() const
    {
        QFile file(mLog);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    const QString& runtimeDir() const { return mRuntime; }
    const QString& socket() const { return mSocket; }
    const QString& xDisplay() const { return mXDisplay; }
    const QString& outputWindow() const { return mOutputWindow; }
    const QString& busAddress() const { return mBusAddress; }

private:
    QString mRuntime;
    QString mSocket;
    QString mLog;
    QString mXDisplay;
    QString mOutputWindow;
    QString mBusAddress;
    QProcess mBus;
    QProcess mProcess;
};

// The share of dark pixels (text) in a part of the outer display, as the user sees it there.
// Shares of dark (text) and near-white (page) pixels in an area of the screen.
std::pair<double, double> darkAndLightShares(const QRect& area)
{
    const QImage image = app()
                             .primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return {0, 0};
    long dark = 0, light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int gray = qGray(image.pixel(x, y));
            dark += gray < 96 ? 1 : 0;
            light += gray > 224 ? 1 : 0;
        }
    const double all = double(image.width()) * image.height();
    return {dark / all, light / all};
}

} // namespace

TEST(WaylandSession, SignsInThroughThePageWithKeysFromWestonsSeat)
{
    if (QStandardPaths::findExecutable("weston").isEmpty() || QStandardPaths::findExecutable("Xwayland").isEmpty())
        GTEST_SKIP() << "weston or Xwayland is not installed (Debian packages weston and xwayland, see "
                        "scripts/setup.sh)";
    const QString outerDisplay = qEnvironmentVariable("DISPLAY");
    ASSERT_FALSE(outerDisplay.isEmpty()) << "run under scripts/with-display.sh: weston's X11 back end needs a display";
    app();

    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    cloud.resetState();
    const std::string domain = cloud.domain();
    testsupport::TempDir root;
    testsupport::ScopedEnv dataHome("XDG_DATA_HOME", root.file("data"));

    // The user's deployment file points the app at the local platform; its preferences select it.
    json deployment = cloud.deploymentOverride();
    deployment["domains"] = json::array({domain});
    QV::mkdir(root.file("config/kivoSSO"));
    QV::writeFileAtomic(root.file("config/kivoSSO/deployment.json"), deployment.dump());
    const std::string prefsFolder = QV::pathJoin({root.path(), "data", "Kivo", "kivoSSO.app"});
    QV::mkdir(prefsFolder);
    QV::writeFileAtomic(QV::pathJoin(prefsFolder, "kivoSSO_Prefs.json.txt"),
                        json{{"domain", domain}, {"domainList", {domain}}}.dump());

    WestonSession weston(root.file("runtime"));
    ASSERT_TRUE(weston.waitUntilUp()) << "weston with XWayland or its session bus did not come up:\n"
                                      << weston.log().toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "GDK_BACKEND", "KIVO_DEPLOYMENT_OVERRIDE", "WAYLAND_SOCKET"})
        env.remove(name);
    env.insert("WAYLAND_DISPLAY", weston.socket());
    env.insert("DISPLAY", weston.xDisplay());
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_RUNTIME_DIR", weston.runtimeDir());
    env.insert("DBUS_SESSION_BUS_ADDRESS", weston.busAddress());
    env.insert("XDG_DATA_HOME", QString::fromStdString(root.file("data")));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(root.file("config")));
    env.insert("CURL_CA_BUNDLE", QString::fromStdString(cloud.caBundle()));
    QProcess kivo;
    kivo.setProcessEnvironment(env);
    kivo.setProcessChannelMode(QProcess::MergedChannels);
    kivo.start(KIVO_APP_EXECUTABLE, {"--sign-in"});
    ASSERT_TRUE(kivo.waitForStarted(10000));
    const auto stopApp = [&] {
        if (kivo.state() == QProcess::NotRunning)
            return;
        kivo.terminate();
        if (!kivo.waitForFinished(10000)) {
            kivo.kill();
            kivo.waitForFinished(5000);
        }
    };
    const auto diagnosis = [&] {
        const QString shot = QDir::current().absoluteFilePath("app_wayland_session_test.png");
        app().primaryScreen()->grabWindow(0).save(shot);
        return "screen: " + shot.toStdString() + "\nkivoSSO said:\n" + kivo.readAll().toStdString() +
               "\nweston's log:\n" + weston.log().right(3000).toStdString();
    };

    // Both windows are on XWayland's display: Qt and GDK chose X11.
    QString dialog;
    ASSERT_TRUE(waitFor(
        [&] {
            dialog = firstWindowNamed(weston.xDisplay(), "^The Single Sign On Dialog$");
            return !dialog.isEmpty() || kivo.state() == QProcess::NotRunning;
        },
        90000))
        << diagnosis();
    ASSERT_FALSE(dialog.isEmpty()) << diagnosis();
    const QString homeTitle = QString::fromStdString("^Ri R2 Evozedovuz \\(" + domain + "\\)$");
    EXPECT_TRUE(waitFor([&] { return !firstWindowNamed(weston.xDisplay(), homeTitle).isEmpty(); }, 30000))
        << diagnosis();

    // The platform's sign-in page is asked for and then drawn on the screen (its heading is dark text).
    const auto pageRequested = [&] {
        for (const auto& entry : cloud.requestLog("token-api"))
            if (entry.value("method", "") == "GET" && entry.value("target", "").rfind("/api/v1/token/login", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(pageRequested, 90000)) << diagnosis();
    const QRect output = windowRect(outerDisplay, weston.outputWindow());
    QRect page;
    // The dialog's place on the screen, once weston has put it there for good: the same place twice in a row,
    // showing some dark text on a mostly white page. Before that the window may be unplaced or not yet drawn, and
    // a click there would land on weston's panel.
    const auto pageShown = [&] {
        const QRect previous = page;
        // weston's output shows XWayland's root at its origin.
        page = windowRect(weston.xDisplay(), dialog).translated(output.topLeft());
        const auto [dark, light] = darkAndLightShares(QRect(page.x(), page.y() + 30, page.width(), 60));
        return page == previous && page.width() > 200 && dark > 0.01 && light > 0.5;
    };
    ASSERT_TRUE(waitFor(pageShown, 60000)) << diagnosis();

    // A click on the heading gives the page the keyboard; Tab then reaches the user name field. Keys sent before
    // the page holds the keyboard are lost, and the test cannot ask the page in another process; so it watches
    // for the form's POST, and when no token follows (keys lost on the way), types the whole form again. The
    // platform answers a wrong password with the same form, where the same keys reach the same fields.
    const auto xdotool = [&](const QStringList& args) {
        QProcess process;
        process.start("xdotool", args);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    const auto formPosts = [&] {
        int posts = 0;
        for (const auto& entry : cloud.requestLog("token-api"))
            if (entry.value("method", "") == "POST" && entry.value("target", "").rfind("/api/v1/token/login", 0) == 0)
                ++posts;
        return posts;
    };
    std::string token;
    const auto tokenStored = [&] {
        for (const auto& t : cloud.tokens())
            if (t.value("login", "") == "alice" && t.value("valid", false))
                token = t.value("token", "");
        return !token.empty() && SSO::TokenStorage(domain).GetToken() == std::optional<std::string>(token);
    };
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", weston.outputWindow()}));
    for (int attempt = 0; attempt < 3 && !tokenStored(); ++attempt) {
        if (attempt > 0) {
            std::cerr << "no token after the form went out: typing it again\n";
            ASSERT_TRUE(waitFor(pageShown, 30000)) << diagnosis();
        }
        const int postsBefore = formPosts();
        // weston follows the pointer from the moment it enters its output window: coming from outside makes sure
        // it sees that entry at the right place, wherever earlier programs left the pointer.
        const QRect screen = app().primaryScreen()->geometry();
        const QPoint outside = output.contains(screen.bottomRight()) ? screen.topLeft() : screen.bottomRight();
        // A synchronous move to where the pointer is already waits 15 s for a motion that never comes.
        if (QCursor::pos() != outside) {
            ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(outside.x()), QString::number(outside.y())}));
        }
        ASSERT_TRUE(xdotool(
            {"mousemove", "--sync", QString::number(page.center().x()), QString::number(page.y() + 45), "click", "1"}));
        for (const QString& text : {QString("alice"), QString("alice-pass")}) {
            ASSERT_TRUE(xdotool({"key", "Tab"}));
            ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
            ASSERT_TRUE(xdotool({"type", "--delay", "40", text}));
        }
        ASSERT_TRUE(xdotool({"key", "Return"}));
        // The form went out (or the keys never reached it), then the token arrives or the form is back.
        waitFor([&] { return formPosts() > postsBefore || tokenStored(); }, 20000);
        waitFor(tokenStored, formPosts() > postsBefore ? 20000 : 0);
    }

    // The platform issued alice a token and the app stored it in the shared token file.
    ASSERT_TRUE(waitFor(tokenStored, 60000)) << diagnosis();
    EXPECT_EQ(kivo.state(), QProcess::Running);
    stopApp();
}
