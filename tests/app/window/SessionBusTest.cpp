/*
 * Starts the built window program as a separate process and talks to it over the session bus as a
 * client would: calling Status, GetToken and SignIn, reading the Version property and listening
 * for TokenChanged and a sign-in request's Finished signal. Each test gets a fresh temporary root
 * holding data, config, a deployment override pointing at the shared local cloud, which has an
 * extra domain "second", and preferences listing both domains. launch starts the program with that
 * environment and returns once it owns the bus name and has finished a first status refresh.
 * BusRecorder collects signals so waits can count them, and the destructor stops whichever process
 * the test started, including one started by the command-line tool.
 */
#include "app/SingleInstance.h"
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AppProcess.h"
#include "tests/guisupport/CloseRequest.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SharedCloud.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <tuple>
#include <vector>

// The real kivoSSO program on the private session bus of scripts/with-display.sh, against the local platform;
// this test is the other program of the session that calls it.
namespace {

using apptest::waitFor;

// Blocks for up to 10 seconds and returns the reply as is, error replies included, so callers
// check type() or errorName() themselves.
QDBusMessage callWindow(const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(SingleInstance::kService, SingleInstance::kPath,
                                                       SingleInstance::kInterface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// Returns an empty map on an error or an argument-less reply, so callers' value() lookups then
// read false, 0 or an empty string.
QVariantMap statusOf(const std::string& domain)
{
    const QDBusMessage reply = callWindow("Status", {QString::fromStdString(domain)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().first());
}

} // namespace

// Hears the window's signals.
class BusRecorder : public QObject {
    Q_OBJECT
public:
    // One entry per TokenChanged signal, as domain, event and login, in arrival order.
    std::vector<std::tuple<std::string, std::string, std::string>> tokenChanges;
    std::vector<std::tuple<std::string, std::string>> finished; // outcome, reason

public Q_SLOTS:
    void onTokenChanged(const QString& domain, const QString& event, const QString& login)
    {
        tokenChanges.emplace_back(domain.toStdString(), event.toStdString(), login.toStdString());
    }
    void onFinished(const QString& outcome, const QString& reason)
    {
        finished.emplace_back(outcome.toStdString(), reason.toStdString());
    }
};

namespace {

class SessionBusTest : public ::testing::Test {
protected:
    // coreApp comes first because bus connections need an application object; the cloud is shared
    // by the whole suite and its "second" domain is the known but never-refreshed domain used
    // below.
    static void SetUpTestSuite()
    {
        apptest::coreApp();
        devcloud::DevcloudLauncher::Options options;
        options.domainNames = {"second"};
        sCloud = &testsupport::sharedCloud(options);
    }

    // root is declared before dataHome and so is built first, which lets dataHome's initializer
    // call root.file.
    SessionBusTest()
        : dataHome("XDG_DATA_HOME", root.file("data"))
        , domain(sCloud->domain())
        , second(sCloud->domain("second"))
    {
        // Clears whatever earlier tests left in the shared cloud.
        sCloud->resetState();
        QV::writeFileAtomic(root.file("deployment.json"), sCloud->deploymentOverride().dump());
        // The preferences go under root's data directory, which XDG_DATA_HOME points the child at;
        // both domains are listed, the first one selected.
        const std::string prefs = root.file("data/Kivo/kivoSSO.app");
        QV::mkdir(prefs);
        QV::writeFileAtomic(prefs + "/kivoSSO_Prefs.json.txt",
                            nlohmann::json{{"domain", domain}, {"domainList", {domain, second}}}.dump());
    }

    // mStartedElsewhere is set only by the login test; SIGTERM first, then polling with signal 0
    // until the pid no longer exists.
    ~SessionBusTest() override
    {
        // A window that kivo started.
        if (mStartedElsewhere > 0 && ::kill(mStartedElsewhere, SIGTERM) == 0)
            waitFor([&] { return ::kill(mStartedElsewhere, 0) != 0; }, 10000);
        // Terminate, wait, and kill only if it did not end within 10 seconds.
        if (mWindow && mWindow->state() != QProcess::NotRunning) {
            mWindow->terminate();
            if (!mWindow->waitForFinished(10000))
                mWindow->kill();
            mWindow->waitForFinished(10000);
        }
    }

    // The test's data, configuration, deployment and platform, for the programs it starts.
    QProcessEnvironment environment() const
    {
        // Starting from the system environment keeps the variables the child needs to reach the
        // same session bus and display; only data, config, CA bundle and deployment are
        // redirected.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString(root.file("data")));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(root.file("config")));
        env.insert("CURL_CA_BUNDLE", QString::fromStdString(sCloud->caBundle()));
        env.insert("KIVO_DEPLOYMENT_OVERRIDE", QString::fromStdString(root.file("deployment.json")));
        return env;
    }

    // The window, once it owns the name and has shown its first status.
    void launch()
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under scripts/with-display.sh";
        mWindow = std::make_unique<QProcess>();
        mWindow->setProcessEnvironment(environment());
        // The child's output is forwarded into the test's own, so its logs show next to a failure.
        mWindow->setProcessChannelMode(QProcess::ForwardedChannels);
        mWindow->start(KIVO_APP_EXECUTABLE, {});
        ASSERT_TRUE(mWindow->waitForStarted(10000));
        // Comparing the name's owner with this child's pid means a leftover instance holding the
        // name never satisfies the wait.
        ASSERT_TRUE(waitFor([&] { return apptest::busNameOwner() == mWindow->processId(); }));
        // A call while the window is still being built waits for it, as the call that started it by activation.
        const QDBusMessage first = callWindow("Status", {QString::fromStdString(domain)});
        ASSERT_EQ(first.type(), QDBusMessage::ReplyMessage) << first.errorMessage().toStdString();
        // LastChecked above 0 means a status refresh has completed; the tests below read status as
        // of that refresh.
        ASSERT_TRUE(waitFor([&] { return statusOf(domain).value("LastChecked").toLongLong() > 0; }));
    }

    void writeToken(const std::string& token)
    {
        SSO::TokenStorage storage(domain);
        // An empty token deletes the file instead of writing one; a failed ASSERT here returns
        // from this helper only, not from the test.
        ASSERT_TRUE(token.empty() ? storage.DeleteToken() : storage.SetToken(token));
    }

    static devcloud::DevcloudLauncher* sCloud;
    testsupport::TempDir root;
    testsupport::ScopedEnv dataHome;
    const std::string domain;
    const std::string second;
    BusRecorder recorder;
    std::unique_ptr<QProcess> mWindow;
    // 0 means no window was started by the command-line tool.
    pid_t mStartedElsewhere = 0;
};

devcloud::DevcloudLauncher* SessionBusTest::sCloud = nullptr;

TEST_F(SessionBusTest, StatusAndTokenOfAKnownDomainFromTheLastRefresh)
{
    const std::string token = sCloud->issueToken("alice");
    writeToken(token);
    launch();
    // Version is a property, so it is read through the standard Properties interface with the
    // interface name and property name as arguments.
    const QDBusMessage version = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(SingleInstance::kService, SingleInstance::kPath,
                                       "org.freedesktop.DBus.Properties", "Get")
        << QString(SingleInstance::kInterface) << QString("Version"));
    ASSERT_EQ(version.type(), QDBusMessage::ReplyMessage) << version.errorMessage().toStdString();
    EXPECT_GE(qdbus_cast<QDBusVariant>(version.arguments().first()).variant().toUInt(), 2u);

    const QVariantMap status = statusOf(domain);
    EXPECT_EQ(status.value("Domain").toString().toStdString(), domain);
    EXPECT_TRUE(status.value("HasToken").toBool());
    EXPECT_TRUE(status.value("SignedIn").toBool());
    EXPECT_EQ(status.value("Login").toString(), "alice");
    EXPECT_EQ(status.value("Email").toString(), "alice@acme.example");
    EXPECT_FALSE(status.value("SessionID").toString().isEmpty());
    // No value of the status may contain the token text.
    for (const QVariant& value : status)
        EXPECT_FALSE(value.toString().contains(QString::fromStdString(token))) << "never the token";

    const QDBusMessage got = callWindow("GetToken", {QString::fromStdString(domain)});
    ASSERT_EQ(got.type(), QDBusMessage::ReplyMessage) << got.errorMessage().toStdString();
    EXPECT_EQ(got.arguments().first().toString().toStdString(), token);

    // A known domain the window never refreshed: what its token file says, no question to its platform.
    sCloud->clearLog();
    const QVariantMap other = statusOf(second);
    EXPECT_FALSE(other.value("HasToken").toBool());
    EXPECT_FALSE(other.value("SignedIn").toBool());
    EXPECT_EQ(other.value("LastChecked").toLongLong(), 0);
    EXPECT_TRUE(sCloud->requestLog("", "second").empty());
    const QDBusMessage none = callWindow("GetToken", {QString::fromStdString(second)});
    // A domain with no token gets a named error, not an empty reply.
    EXPECT_EQ(none.errorName().toStdString(), "example.kivocloud.kivoSSO.Error.NoToken");
    EXPECT_FALSE(none.errorMessage().isEmpty());
}

TEST_F(SessionBusTest, ADomainTheDeploymentDoesNotKnowGetsNothing)
{
    writeToken(sCloud->issueToken("alice"));
    launch();
    // A look-alike host, a foreign host, text that is no domain, and nothing at all.
    for (const std::string& unknown :
         {"evil-" + domain, std::string("elsewhere.example.org"), std::string("a/../b"), std::string()}) {
        for (const char* method : {"Status", "GetToken", "SignIn"}) {
            const QDBusMessage reply = callWindow(method, {QString::fromStdString(unknown)});
            EXPECT_EQ(reply.errorName().toStdString(), "example.kivocloud.kivoSSO.Error.UnknownDomain")
                << method << " " << unknown;
            EXPECT_FALSE(reply.errorMessage().isEmpty());
        }
    }
}

TEST_F(SessionBusTest, TokenChangedWhenAnotherProgramWritesTheTokenFile)
{
    // Launched with no token, so the first write is a sign-in.
    launch();
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(SingleInstance::kService, SingleInstance::kPath,
                                                      SingleInstance::kInterface, "TokenChanged", &recorder,
                                                      SLOT(onTokenChanged(QString, QString, QString))));
    struct Step {
        std::string login; // empty: the token is deleted
        std::string event;
        std::string heard; // the login the signal names
    };
    // Deleting the token reports "signed-out" with the last login rather than an empty one.
    const std::vector<Step> steps = {
        {"alice", "signed-in", "alice"},
        {"bob", "user-changed", "bob"},
        {"", "signed-out", "bob"},
    };
    for (const Step& step : steps) {
        // Counting before the write and then requiring exactly one more entry catches a write that
        // raises the signal twice.
        const size_t before = recorder.tokenChanges.size();
        writeToken(step.login.empty() ? std::string() : sCloud->issueToken(step.login));
        ASSERT_TRUE(waitFor([&] { return recorder.tokenChanges.size() > before; })) << step.event;
        ASSERT_EQ(recorder.tokenChanges.size(), before + 1) << step.event;
        EXPECT_EQ(recorder.tokenChanges.back(), std::make_tuple(domain, step.event, step.heard));
    }
    // Status agrees with the last change.
    EXPECT_FALSE(statusOf(domain).value("SignedIn").toBool());
}

TEST_F(SessionBusTest, SignInClosedByTheUserEndsCancelledAndASecondCallJoinsIt)
{
    launch();
    auto signIn = [&] {
        const QDBusMessage reply = callWindow("SignIn", {QString::fromStdString(domain)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // Empty when the reply had no arguments, which the ASSERT below turns into a failure.
        return reply.arguments().isEmpty()
                   ? std::string()
                   : qdbus_cast<QDBusObjectPath>(reply.arguments().first()).path().toStdString();
    };
    const std::string request = signIn();
    ASSERT_FALSE(request.empty());
    // Nothing can end this sign-in before the dialog is closed below.
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(SingleInstance::kService, QString::fromStdString(request),
                                                      "example.kivocloud.kivoSSO.SignInRequest", "Finished", &recorder,
                                                      SLOT(onFinished(QString, QString))));
    // A second SignIn while one is open returns the same request path rather than a new one.
    EXPECT_EQ(signIn(), request) << "the open sign-in is joined";

    // The dialog's windows, as the window manager sees them.
    auto dialogWindows = [&] { return apptest::windowsOf(mWindow->processId(), "^The Single Sign On Dialog$"); };
    // Mapped (viewable) is the signal: the window manager's close request then reaches the dialog's client.
    QStringList dialogs;
    // Up to 90 seconds for the dialog to be mapped; the assignment inside the lambda keeps the
    // last non-empty list for the loop below.
    ASSERT_TRUE(waitFor([&] { return !(dialogs = dialogWindows()).isEmpty(); }, 90000));
    EXPECT_TRUE(recorder.finished.empty());
    for (const QString& dialog : dialogs)
        ASSERT_EQ(guitest::sendCloseRequest(dialog.toULong()), "") << dialog.toStdString();
    ASSERT_TRUE(waitFor([&] { return !recorder.finished.empty(); }, 30000));
    // Exactly one Finished signal, even though two callers asked for this sign-in.
    ASSERT_EQ(recorder.finished.size(), 1u);
    EXPECT_EQ(std::get<0>(recorder.finished[0]), "cancelled");
    EXPECT_EQ(std::get<1>(recorder.finished[0]), "the sign-in dialog was closed");
    // That request is over: the next sign-in is a new one.
    const std::string next = signIn();
    EXPECT_FALSE(next.empty());
    EXPECT_NE(next, request);
}

// kivo login with no window running: kivo starts kivoSSO, asks it over the bus once it holds its name, and ends as
// soon as the sign-in is closed (exit 4), not at its time-out.
TEST_F(SessionBusTest, KivoLoginStartsTheWindowAndEndsWhenTheSignInIsClosed)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under scripts/with-display.sh";
    // No instance may own the name yet, so the command-line tool has to start one itself.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(SingleInstance::kService).value());
    QProcess kivo;
    QProcessEnvironment env = environment();
    // The tool is pointed at the built window program through this variable.
    env.insert("KIVO_SSO_APP", KIVO_APP_EXECUTABLE);
    kivo.setProcessEnvironment(env);
    // The 240-second time-out is far longer than the waits below, so an exit within them shows the
    // closed dialog ended the login.
    kivo.start(KIVO_CLI_BIN, {"--domain", QString::fromStdString(domain), "login", "--timeout", "240"});
    ASSERT_TRUE(kivo.waitForStarted());
    ASSERT_TRUE(waitFor([&] {
        // Recorded inside the wait so the destructor can stop that process even if a later
        // assertion fails.
        mStartedElsewhere = pid_t(apptest::busNameOwner());
        return mStartedElsewhere > 0;
    })) << kivo.readAllStandardError().toStdString();

    QStringList dialogs;
    ASSERT_TRUE(waitFor(
        [&] {
            dialogs = apptest::windowsOf(mStartedElsewhere, "^The Single Sign On Dialog$");
            return !dialogs.isEmpty();
        },
        90000))
        << kivo.readAllStandardError().toStdString();
    for (const QString& dialog : dialogs)
        ASSERT_EQ(guitest::sendCloseRequest(dialog.toULong()), "") << dialog.toStdString();

    // Both the exit code and the message on standard error must name the cancellation.
    ASSERT_TRUE(waitFor([&] { return kivo.state() == QProcess::NotRunning; }, 30000));
    const std::string err = kivo.readAllStandardError().toStdString();
    EXPECT_EQ(kivo.exitCode(), 4) << err;
    EXPECT_NE(err.find("kivo: the sign-in was cancelled: the sign-in dialog was closed"), std::string::npos) << err;
}

} // namespace

#include "SessionBusTest.moc"
