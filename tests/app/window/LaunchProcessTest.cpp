/*
 * Starts the built program as a child process over a private data and config tree and checks how
 * it launches. The fixture writes a deployment file and a preferences file under a temporary root.
 * environment() points XDG_DATA_HOME and XDG_CONFIG_HOME there, and launch() starts and keeps each
 * process so the destructor can stop any that still run. The tests cover failing without a
 * display, a second launch handing its domain to the first over the session bus, launches without
 * a bus, and the libraries the executable links.
 */
#include "app/SingleInstance.h"
#include "helpers/InstallLayout.h"
#include "helpers/QVFiles.h"
#include "tests/app/support/AppProcess.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>

// The real kivoSSO program, started the way a user starts it, on the display and session bus of
// scripts/with-display.sh.
namespace {

using apptest::waitFor;
using apptest::windowsOf;

class LaunchProcessTest : public ::testing::Test {
protected:
    // Temporary root under which each test's config and data trees are written.
    testsupport::TempDir root;

    LaunchProcessTest()
    {
        apptest::coreApp();
        // Domains on a closed loopback port: every request fails at once, nothing leaves the machine.
        const std::string config = root.file("config/kivoSSO");
        // Created first so deployment.json has a directory to go into.
        QV::mkdir(config);
        QV::writeFileAtomic(
            config + "/deployment.json",
            nlohmann::json{{"domains", {"one.localhost:1"}}, {"updateFeedURL", "https://127.0.0.1:1/feed/"}}.dump());
        // The user's list knows the second domain: a launch may select it without a question.
        const std::string prefs = root.file("data/Kivo/kivoSSO.app");
        QV::mkdir(prefs);
        QV::writeFileAtomic(prefs + "/kivoSSO_Prefs.json.txt",
                            nlohmann::json{{"domain", "one.localhost:1"},
                                           {"domainList", {"one.localhost:1", "two.localhost:1"}}}
                                .dump());
    }

    ~LaunchProcessTest() override
    {
        // Kills any process a test left running, waiting up to 10 seconds for each, so none
        // outlives the fixture.
        for (auto& process : mProcesses) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    // Starts from the caller's environment and sends data and config lookups into the temporary
    // root. KIVO_DEPLOYMENT_OVERRIDE is dropped so an override set in the caller's environment
    // does not reach the child.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString(root.file("data")));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(root.file("config")));
        env.remove("KIVO_DEPLOYMENT_OVERRIDE");
        return env;
    }

    // mProcesses owns every process, so the returned pointer stays valid for the life of the
    // fixture. A failed start is recorded as a test failure, but the pointer is still returned.
    QProcess* launch(const QStringList& args, const QProcessEnvironment& env,
                     const QString& program = QStringLiteral(KIVO_APP_EXECUTABLE))
    {
        mProcesses.push_back(std::make_unique<QProcess>());
        QProcess* process = mProcesses.back().get();
        process->setProcessEnvironment(env);
        process->start(program, args);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // True when the process with this pid owns the single-instance bus name.
    static bool nameOwnedBy(qint64 pid) { return apptest::busNameOwner() == pid; }

    // Closes the window as a user does, so the program saves its preferences, and waits for the end.
    static void closeWindow(QProcess* process)
    {
        const QStringList windows = windowsOf(process->processId());
        ASSERT_FALSE(windows.isEmpty());
        // --sync waits until the window is active, so alt+F4 goes to it and not to whatever had
        // focus.
        QProcess::execute("xdotool", {"windowactivate", "--sync", windows.first(), "key", "alt+F4"});
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitCode(), 0);
    }

    nlohmann::json prefs() const
    {
        const std::string text = QV::readFileContent(root.file("data/Kivo/kivoSSO.app/kivoSSO_Prefs.json.txt"));
        // Parsing with exceptions off turns a missing or broken file into a discarded value, which
        // is_object() then rejects instead of the test throwing.
        return nlohmann::json::parse(text, nullptr, false);
    }

private:
    std::vector<std::unique_ptr<QProcess>> mProcesses;
};

TEST_F(LaunchProcessTest, WithoutAnX11DisplayOneClearLineAndAFailure)
{
    // In both cases, with no display variable at all and with only a Wayland display set, the
    // program must exit with status 1 and print one line.
    for (const bool wayland : {false, true}) {
        QProcessEnvironment env = environment();
        env.remove("DISPLAY");
        if (wayland)
            env.insert("WAYLAND_DISPLAY", "wayland-none");
        // Removed so inherited platform variables cannot pick a backend for the child.
        env.remove("QT_QPA_PLATFORM");
        env.remove("GDK_BACKEND");
        QProcess* process = launch({}, env);
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitCode(), 1) << wayland;
        EXPECT_EQ(process->readAllStandardError().toStdString(),
                  "kivoSSO needs an X11 display; on Wayland it runs through XWayland\n");
    }
    // Help and version need no display.
    QProcessEnvironment env = environment();
    env.remove("DISPLAY");
    QProcess* help = launch({"--help"}, env);
    ASSERT_TRUE(help->waitForFinished(30000));
    EXPECT_EQ(help->exitCode(), 0);
    EXPECT_TRUE(help->readAllStandardOutput().contains("--sign-in"));
    // Argument errors give status 2 without any display.
    QProcess* bad = launch({"--domain", "a/b"}, env);
    ASSERT_TRUE(bad->waitForFinished(30000));
    EXPECT_EQ(bad->exitCode(), 2);
}

TEST_F(LaunchProcessTest, ASecondLaunchHandsItsDomainToTheFirstAndExits)
{
    // The hand-over goes through the session bus, so the test cannot run without one.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under scripts/with-display.sh";
    QProcess* first = launch({}, environment());
    // The second launch waits for the first to own the name and show a window, so it finds a
    // running instance to hand its domain to.
    ASSERT_TRUE(waitFor([&] { return nameOwnedBy(first->processId()); })) << "the first launch claims the name";
    ASSERT_TRUE(waitFor([&] { return !windowsOf(first->processId()).isEmpty(); }));

    // two.localhost:1 is in the stored domainList, so the first instance can switch to it without
    // asking.
    QProcess* second = launch({"--domain", "two.localhost:1"}, environment());
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    // The second process only forwards its domain and exits 0 with nothing on stderr.
    EXPECT_EQ(second->readAllStandardError().toStdString(), "");
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(nameOwnedBy(first->processId()));

    // Any caller on the bus is checked like a command line.
    QDBusMessage call = QDBusMessage::createMethodCall(SingleInstance::kService, SingleInstance::kPath,
                                                       SingleInstance::kInterface, "Activate");
    // A path-like domain sent straight to Activate must be refused with the InvalidDomain error,
    // the same as on a command line.
    call << QString("evil/../x") << false;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    EXPECT_EQ(reply.errorName(), "example.kivocloud.kivoSSO.Error.InvalidDomain");
    // The underscore makes the domain invalid, so the third launch exits 2 and the first keeps its
    // domain.
    QProcess* third = launch({"--domain", "a_b.localhost"}, environment());
    ASSERT_TRUE(third->waitForFinished(30000));
    EXPECT_EQ(third->exitCode(), 2);

    // Closing makes the first instance save its preferences. The saved domain shows the hand-over
    // took effect, and the saved list shows it added no entry.
    closeWindow(first);
    const auto saved = prefs();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.value("domain", ""), "two.localhost:1");
    EXPECT_EQ(saved.value("domainList", nlohmann::json::array()),
              nlohmann::json::array({"one.localhost:1", "two.localhost:1"}));
}

TEST_F(LaunchProcessTest, WithoutASessionBusEachLaunchStandsAlone)
{
    QProcessEnvironment env = environment();
    // The bus address is a socket path under the root that does not exist, so neither process can
    // reach a bus.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString(root.file("no-bus")));
    QProcess* first = launch({}, env);
    QProcess* second = launch({"--domain", "two.localhost:1"}, env);
    ASSERT_TRUE(waitFor([&] { return !windowsOf(first->processId()).isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return !windowsOf(second->processId()).isEmpty(); }));
    // Without a bus no name is claimed, yet both windows open, and each closes on its own.
    EXPECT_FALSE(nameOwnedBy(first->processId()));
    closeWindow(second);
    closeWindow(first);
}

// The program links no web engine and no toolkit besides Qt: they come with the engine module at the first page.
TEST_F(LaunchProcessTest, TheProgramLinksNoWebEngineNorGtk)
{
    // libQt6Widgets must show up first, so an empty or failed ldd run cannot pass the absence
    // checks below.
    const QString libraries = apptest::toolOutput("ldd", {KIVO_APP_EXECUTABLE});
    ASSERT_TRUE(libraries.contains("libQt6Widgets")) << libraries.toStdString();
    for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgdk-3"})
        EXPECT_FALSE(libraries.contains(library)) << library;
}

} // namespace
