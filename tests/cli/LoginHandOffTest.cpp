// `kivo login` against a running kivoSSO: the launch it makes hands over to the window over D-Bus, the window
// opens the sign-in, the user signs in on the platform's real page, and kivo returns with the status. Also kivo
// domains use against the window, and the same sign-in made with the keyboard alone.
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebWidget.h"
#include "app/HomeWindow.h"
#include "app/LaunchOptions.h"
#include "app/SessionBusService.h"
#include "app/SingleInstance.h"
#include "helpers/QVFiles.h"
#include "sso/EmbedWidget.h"
#include "sso/LoginDialog.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AppTestSupport.h"
#include "tests/guisupport/CloseRequest.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/SharedCloud.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QtDBus/QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Hears the Finished of sign-in requests.
class FinishedRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<std::string, std::string>> finished;

public Q_SLOTS:
    void onFinished(const QString& outcome, const QString& reason)
    {
        finished.emplace_back(outcome.toStdString(), reason.toStdString());
    }
};

namespace {

using nlohmann::json;

class KivoLoginHandOffTest : public ::testing::Test {
protected:
    KivoLoginHandOffTest()
        : dataHome("XDG_DATA_HOME", data.path())
        , deployment("KIVO_DEPLOYMENT_OVERRIDE", data.file("deployment.json"))
    {
        apptest::app();
        cloud.resetState();
        caBundle = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", cloud.caBundle());
        domain = cloud.domain();
        QV::writeFileAtomic(data.file("deployment.json"), cloud.deploymentOverride().dump());
        const std::string folder = QV::pathJoin({data.path(), "Kivo", "kivoSSO.app"});
        QV::mkdir(folder);
        QV::writeFileAtomic(QV::pathJoin(folder, "kivoSSO_Prefs.json.txt"),
                            json{{"domain", domain}, {"domainList", {domain}}}.dump());
    }

    // The next test claims the bus name for its own window.
    ~KivoLoginHandOffTest() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(SingleInstance::kService);
        bus.unregisterObject(SingleInstance::kPath);
    }

    // The window on the test's session bus, as kivoSSO's main() puts it there: the name claimed, the bus service on
    // the window's session.
    void startWindow()
    {
        window = std::make_unique<HomeWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 30000));
        HomeWindow* shown = window.get();
        ASSERT_EQ(SingleInstance::claimOrHandOver(LaunchOptions{},
                                                  [shown](const LaunchOptions& options) {
                                                      shown->applyLaunchOptions(options);
                                                  }),
                  SingleInstance::Role::Primary);
        SingleInstance::service()->attach(&window->session());
    }

    // kivo login for the test's domain, started as a terminal would, with kivoSSO's program named.
    void startLogin(QProcess& kivo)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVO_SSO_APP", KIVO_APP_EXECUTABLE);
        kivo.setProcessEnvironment(env);
        kivo.start(KIVO_CLI_BIN, {"--domain", QString::fromStdString(domain), "login", "--timeout", "240"});
        ASSERT_TRUE(kivo.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return loginDialog() && loginDialog()->isVisible(); }, 60000))
            << kivo.readAllStandardError().toStdString();
    }

    // Signs in as alice on the platform's page with real X input.
    void signInOnThePage()
    {
        // The first page of a process starts the web engine's processes: slow on a busy machine.
        ASSERT_TRUE(pageSays("document.getElementById('password') ? 'yes' : 'no'", "yes", 90000));
        ASSERT_NO_FATAL_FAILURE(typeInto("username", "alice"));
        ASSERT_NO_FATAL_FAILURE(typeInto("password", "alice-pass"));
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "Return"}), 0);
    }

    // The sign-in dialog the window has made, or null.
    SSO::LoginDialog* loginDialog() { return window ? window->findChild<SSO::LoginDialog*>("loginDialog") : nullptr; }

    // Value of a script in the sign-in page, or empty when it gives no string in time.
    std::string pageValue(const std::string& script)
    {
        std::string value;
        bool done = false;
        loginDialog()->GetEmbedWidget()->GetWebWidget()->GetPlatformView()->RunJavascript(
            script, [&](const std::string& result) {
                value = result;
                done = true;
            });
        return QTest::qWaitFor([&] { return done; }, 5000) ? value : std::string();
    }

    bool pageSays(const std::string& script, const std::string& expected, int ms)
    {
        return QTest::qWaitFor([&] { return pageValue(script) == expected; }, ms);
    }

    // Clicks into a field of the page with real X input and types into it; each step waits for the page to
    // show it (focus on the field, then its value).
    void typeInto(const std::string& id, const std::string& text)
    {
        const json xy = json::parse(pageValue("(function(){var r=document.getElementById('" + id +
                                              "').getBoundingClientRect();return JSON.stringify([r.x+r.width/2,"
                                              "r.y+r.height/2]);})()"),
                                    nullptr, false);
        ASSERT_TRUE(xy.is_array()) << id;
        const QPoint at = loginDialog()->GetEmbedWidget()->GetWebWidget()->mapToGlobal(QPoint(0, 0)) +
                          QPoint(xy[0].get<int>(), xy[1].get<int>());
        ASSERT_EQ(QProcess::execute("xdotool",
                                    {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}),
                  0);
        ASSERT_TRUE(pageSays("document.activeElement ? document.activeElement.id : ''", id, 15000)) << id;
        ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "20", QString::fromStdString(text)}), 0);
        ASSERT_TRUE(pageSays("document.getElementById('" + id + "').value", text, 15000)) << id;
    }

    testsupport::TempDir data;
    testsupport::ScopedEnv dataHome;
    testsupport::ScopedEnv deployment;
    std::unique_ptr<testsupport::ScopedEnv> caBundle;
    devcloud::DevcloudLauncher& cloud = testsupport::sharedCloud();
    std::string domain;
    std::unique_ptr<HomeWindow> window;
};

} // namespace

TEST_F(KivoLoginHandOffTest, TheRunningWindowSignsInAndKivoReturnsTheStatus)
{
    ASSERT_NO_FATAL_FAILURE(startWindow());
    // Another program of the session hears the request end, on a connection of its own.
    QDBusConnection listener = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "finishedListener");
    FinishedRecorder heard;
    ASSERT_TRUE(listener.connect(QString(), QString(), "example.kivocloud.kivoSSO.SignInRequest", "Finished", &heard,
                                 SLOT(onFinished(QString, QString))));

    // kivo asks the window over the bus for the sign-in.
    QProcess kivo;
    ASSERT_NO_FATAL_FAILURE(startLogin(kivo));
    ASSERT_NO_FATAL_FAILURE(signInOnThePage());

    ASSERT_TRUE(QTest::qWaitFor([&] { return kivo.state() == QProcess::NotRunning; }, 60000));
    const std::string out = kivo.readAllStandardOutput().toStdString();
    const std::string err = kivo.readAllStandardError().toStdString();
    EXPECT_EQ(kivo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kivo.exitCode(), 0) << err;
    EXPECT_NE(out.find("Session:       valid"), std::string::npos) << out;
    EXPECT_NE(out.find("Login:         alice"), std::string::npos) << out;
    EXPECT_NE(err.find("waiting for the sign-in in kivoSSO"), std::string::npos) << err;
    for (const auto& t : cloud.tokens()) {
        const std::string token = t.value("token", "");
        EXPECT_EQ(out.find(token), std::string::npos);
        EXPECT_EQ(err.find(token), std::string::npos);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.finished.empty(); }, 10000));
    EXPECT_EQ(heard.finished, (std::vector<std::pair<std::string, std::string>>{{"signed-in", ""}}));
    QDBusConnection::disconnectFromBus("finishedListener");
}

// Closed by the user (a window manager's close request to the dialog): kivo ends at once with exit 4, not at its
// time-out.
TEST_F(KivoLoginHandOffTest, KivoEndsAtOnceWhenTheSignInIsClosed)
{
    ASSERT_NO_FATAL_FAILURE(startWindow());
    QProcess kivo;
    ASSERT_NO_FATAL_FAILURE(startLogin(kivo));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(loginDialog()));
    ASSERT_EQ(guitest::sendCloseRequest(loginDialog()->winId()), "");

    ASSERT_TRUE(QTest::qWaitFor([&] { return kivo.state() == QProcess::NotRunning; }, 30000));
    const std::string err = kivo.readAllStandardError().toStdString();
    EXPECT_EQ(kivo.exitCode(), 4) << err;
    EXPECT_NE(err.find("kivo: the sign-in was cancelled: the sign-in dialog was closed"), std::string::npos) << err;
    EXPECT_EQ(kivo.readAllStandardOutput().toStdString(), "");
}

// The token service refuses the exchange: kivo ends at once with exit 1 and the service's answer as the reason.
TEST_F(KivoLoginHandOffTest, KivoEndsAtOnceWithTheReasonWhenTheTokenExchangeFails)
{
    ASSERT_NO_FATAL_FAILURE(startWindow());
    cloud.addOverride(
        {{"label", "token-api"}, {"method", "POST"}, {"path", "/api/v1/token/generate"}, {"status", 503}});
    QProcess kivo;
    ASSERT_NO_FATAL_FAILURE(startLogin(kivo));
    ASSERT_NO_FATAL_FAILURE(signInOnThePage());

    ASSERT_TRUE(QTest::qWaitFor([&] { return kivo.state() == QProcess::NotRunning; }, 60000));
    const std::string err = kivo.readAllStandardError().toStdString();
    EXPECT_EQ(kivo.exitCode(), 1) << err;
    EXPECT_NE(err.find("kivo: the sign-in failed: "), std::string::npos) << err;
    EXPECT_NE(err.find("answered HTTP 503"), std::string::npos) << err;
    // The dialog stays for "Try again", showing the same reason.
    EXPECT_TRUE(loginDialog()->isVisible());
    EXPECT_EQ(std::optional<std::string>(), SSO::TokenStorage(domain).GetToken());
}

// kivo domains use, with a window running: the window takes the domain over the bus, as from its own selector.
TEST_F(KivoLoginHandOffTest, DomainsUseSwitchesTheRunningWindow)
{
    const std::string other = "second.kivocloud.example";
    QV::writeFileAtomic(QV::pathJoin({data.path(), "Kivo", "kivoSSO.app", "kivoSSO_Prefs.json.txt"}),
                        json{{"domain", domain}, {"domainList", {domain, other}}}.dump());
    ASSERT_NO_FATAL_FAILURE(startWindow());

    QProcess kivo;
    kivo.start(KIVO_CLI_BIN, {"--json", "domains", "use", QString::fromStdString(other)});
    ASSERT_TRUE(kivo.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return kivo.state() == QProcess::NotRunning; }, 30000));
    const std::string err = kivo.readAllStandardError().toStdString();
    EXPECT_EQ(kivo.exitCode(), 0) << err;
    const json doc = json::parse(kivo.readAllStandardOutput().toStdString(), nullptr, false);
    EXPECT_EQ(doc.value("through", ""), "window") << doc.dump();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->session().domain() == other; }, 10000))
        << window->session().domain();
}

// The sign-in by keyboard alone: real key presses from the window's sign-in button to the signed-in status.
TEST_F(KivoLoginHandOffTest, ASignInByKeyboardAloneReachesSignedIn)
{
    window = std::make_unique<HomeWindow>();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 30000));
    auto* signIn = window->findChild<QWidget*>("signInButton");
    signIn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == signIn; }, 5000));
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "space"}), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return loginDialog() && loginDialog()->isVisible(); }, 60000));
    ASSERT_TRUE(pageSays("document.getElementById('password') ? 'yes' : 'no'", "yes", 90000));
    // The page puts the caret in its first field; the keys go there once the dialog has the keyboard.
    ASSERT_TRUE(pageSays("document.activeElement ? document.activeElement.id : ''", "username", 15000));
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "20", "alice"}), 0);
    ASSERT_TRUE(pageSays("document.getElementById('username').value", "alice", 15000))
        << "the keys did not reach the page";
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "Tab"}), 0);
    ASSERT_TRUE(pageSays("document.activeElement ? document.activeElement.id : ''", "password", 15000));
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "20", "alice-pass"}), 0);
    ASSERT_TRUE(pageSays("document.getElementById('password').value", "alice-pass", 15000));
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "Return"}), 0);

    auto* status = window->findChild<QLabel*>("statusLabel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text().contains("You're signed in as alice"); }, 60000))
        << status->text().toStdString();
}

#include "LoginHandOffTest.moc"
