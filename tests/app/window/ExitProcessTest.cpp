/*
 * Runs the built program as a separate process on the test display and drives it from outside with
 * xdotool. Each test gives the child process its environment through scoped variables: a temporary
 * data folder, the platform's CA bundle and a deployment file written from the shared platform. It
 * then stores a token and waits for a window title or a standard-error message. The first test
 * makes the session service hang and times how long the program takes to end after alt+F4. The
 * second runs a copy laid out like an install, with its engine module missing, and checks the
 * process's memory map and the platform's request log.
 */
#include "helpers/InstallLayout.h"
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AppProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/SharedCloud.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>

// The real kivoSSO program closed by the user while the platform hangs: the process ends at once, not when the
// platform answers, and the preferences are written on the way out. And the program without its web engine
// module: everything but the page works, and it ends normally.
using apptest::waitFor;

TEST(ExitProcessTest, ClosingWhileTheSessionCallHangsEndsTheProcessAtOnceAndSavesThePreferences)
{
    apptest::coreApp();
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    cloud.resetState();
    testsupport::TempDir root;
    // The child process inherits these variables. It keeps its data under the temporary root,
    // trusts the platform's CA and reads its deployment from the file written below.
    testsupport::ScopedEnv data("XDG_DATA_HOME", root.file("data"));
    testsupport::ScopedEnv ca("CURL_CA_BUNDLE", cloud.caBundle());
    testsupport::ScopedEnv deployment("KIVO_DEPLOYMENT_OVERRIDE", root.file("deployment.json"));
    ASSERT_TRUE(QV::writeFileAtomic(root.file("deployment.json"), cloud.deploymentOverride().dump()));
    const std::string domain = cloud.domain();
    // The program reads its preferences from this file under XDG_DATA_HOME. Writing the platform's
    // domain here makes the program open on that domain.
    const std::string prefsFile = root.file("data/Kivo/kivoSSO.app/kivoSSO_Prefs.json.txt");
    ASSERT_TRUE(QV::mkdir(QV::parent_pathOf(prefsFile)));
    ASSERT_TRUE(QV::writeFileAtomic(prefsFile, nlohmann::json{{"domain", domain}, {"domainList", {domain}}}.dump()));
    // The stored token makes the start-up status refresh call the session service, and that is the
    // call set to hang.
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(cloud.issueToken("alice")));
    // Every call to the session service hangs for a minute.
    cloud.addOverride({{"label", "proxy"}, {"delayMs", 60000}});

    QProcess process;
    process.start(KIVO_APP_EXECUTABLE, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The title names the domain once the status refresh has been started.
    QString window;
    // Polls xdotool until this process has a visible window whose title contains "(domain)", the
    // sign that the refresh has started.
    ASSERT_TRUE(waitFor(
        [&] {
            window = apptest::toolOutput("xdotool",
                                         {"search", "--onlyvisible", "--pid", QString::number(process.processId()),
                                          "--name", QString::fromStdString("(" + domain + ")")});
            return !window.isEmpty();
        },
        60000));
    // xdotool prints one window id per line, and only the first id is used.
    window = window.split('\n').first();
    // Written again on the way out.
    ASSERT_EQ(std::remove(prefsFile.c_str()), 0);

    // Timing starts just before the close key, so exitMs covers only the time from alt+F4 to the
    // end of the process.
    QElapsedTimer clock;
    clock.start();
    // With --sync, xdotool waits until the window is active before it sends alt+F4, so the key
    // reaches that window.
    QProcess::execute("xdotool", {"windowactivate", "--sync", window, "key", "alt+F4"});
    ASSERT_TRUE(process.waitForFinished(30000));
    const qint64 exitMs = clock.elapsed();
    std::printf("closed while the session call hung: process ended %lld ms after alt+F4\n",
                static_cast<long long>(exitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // Far below the minute the call would take; generous for a loaded machine.
    EXPECT_LT(exitMs, 10000);

    // Parsing without exceptions gives a discarded value on bad or empty JSON. is_object() then
    // fails and the file's content is printed.
    const auto prefs = nlohmann::json::parse(QV::readFileContent(prefsFile), nullptr, false);
    ASSERT_TRUE(prefs.is_object()) << QV::readFileContent(prefsFile);
    EXPECT_EQ(prefs.value("domain", ""), domain);
}

namespace {

// True when some mapping line of the process names the library, meaning it was loaded into the
// process.
bool mapsHold(qint64 pid, const std::string& library)
{
    return QV::readFileContent("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

// rfind(path, 0) == 0 is a prefix test on each logged target. An entry without a target counts as
// an empty string.
bool logHolds(devcloud::DevcloudLauncher& cloud, const std::string& path)
{
    for (const auto& entry : cloud.requestLog())
        if (entry.value("target", "").rfind(path, 0) == 0)
            return true;
    return false;
}

} // namespace

// The program as installed, its engine module renamed away: the window refreshes its status, the sign-in dialog
// opens and says which file failed and why (on standard error too), and closing both ends the program normally.
TEST(ExitProcessTest, WithoutItsEngineModuleTheWindowWorksAndTheSignInDialogSaysWhy)
{
    apptest::coreApp();
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    cloud.resetState();
    cloud.clearLog();
    testsupport::TempDir root;
    testsupport::ScopedEnv data("XDG_DATA_HOME", root.file("data"));
    testsupport::ScopedEnv ca("CURL_CA_BUNDLE", cloud.caBundle());
    testsupport::ScopedEnv deployment("KIVO_DEPLOYMENT_OVERRIDE", root.file("deployment.json"));
    // Points the session bus at a socket path that is never created, so the program finds no bus.
    testsupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.file("no-bus"));
    ASSERT_TRUE(QV::writeFileAtomic(root.file("deployment.json"), cloud.deploymentOverride().dump()));
    const std::string domain = cloud.domain();
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(cloud.issueToken("alice")));

    // Builds an install layout under the temporary root: the executable in prefix/bin and
    // prefix/Resources linked to the build's data folder. The engine module is copied only under a
    // ".renamed" name, so the module path InstallLayout gives for this copy does not exist.
    const std::string program = root.file("prefix/bin/kivoSSO");
    ASSERT_TRUE(QV::mkdir(QV::parent_pathOf(program)));
    ASSERT_TRUE(QFile::copy(KIVO_APP_EXECUTABLE, QString::fromStdString(program)));
    ASSERT_TRUE(QFile::link(QString::fromStdString(InstallLayout::dataFolderFor(KIVO_APP_EXECUTABLE)),
                            QString::fromStdString(root.file("prefix/Resources"))));
    const std::string module = InstallLayout::engineModuleFor(program);
    ASSERT_TRUE(QV::mkdir(QV::parent_pathOf(module)));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(InstallLayout::engineModuleFor(KIVO_APP_EXECUTABLE)),
                            QString::fromStdString(module + ".renamed")));

    QProcess process;
    // --domain with --sign-in makes the program open the sign-in dialog for that domain at start.
    process.start(QString::fromStdString(program), {"--domain", QString::fromStdString(domain), "--sign-in"});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray errors;
    ASSERT_TRUE(waitFor(
        [&] {
            // readAllStandardError drains what has arrived so far, so the output is added up
            // across polls.
            errors += process.readAllStandardError();
            return errors.contains("did not load");
        },
        60000))
        << errors.toStdString();
    // The message gives the module's full path together with the dynamic loader's reason.
    EXPECT_TRUE(errors.contains(QByteArray::fromStdString(module + ": cannot open shared object file")))
        << errors.toStdString();
    QString dialog;
    ASSERT_TRUE(waitFor(
        [&] {
            dialog = apptest::toolOutput("xdotool",
                                         {"search", "--all", "--onlyvisible", "--pid",
                                          QString::number(process.processId()), "--name", "The Single Sign On Dialog"});
            return !dialog.isEmpty();
        },
        60000));
    // The status refresh asked the platform who is signed in.
    EXPECT_TRUE(waitFor([&] { return logHolds(cloud, "/session/current/info"); }, 60000));
    // Neither engine library was loaded into the process.
    EXPECT_FALSE(mapsHold(process.processId(), "libwebkit2gtk"));
    EXPECT_FALSE(mapsHold(process.processId(), "libgtk-3"));

    // After the dialog closes, the wait requires the main window to still be shown and no sign-in
    // dialog to be left.
    QProcess::execute("xdotool", {"windowactivate", "--sync", dialog.split('\n').first(), "key", "alt+F4"});
    QString window;
    ASSERT_TRUE(waitFor(
        [&] {
            window = apptest::toolOutput("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                                     QString::number(process.processId()), "--name",
                                                     QString::fromStdString("(" + domain + ")")});
            return !window.isEmpty() && apptest::toolOutput("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                                                        QString::number(process.processId()), "--name",
                                                                        "The Single Sign On Dialog"})
                                            .isEmpty();
        },
        30000));
    // Closing the dialog alone does not end the program; only closing the main window does.
    EXPECT_EQ(process.state(), QProcess::Running);
    QProcess::execute("xdotool", {"windowactivate", "--sync", window.split('\n').first(), "key", "alt+F4"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}
