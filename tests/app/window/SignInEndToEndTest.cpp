#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebWidget.h"
#include "app/HomeWindow.h"
#include "app/LaunchOptions.h"
#include "app/QtConsole.h"
#include "app/SingleInstance.h"
#include "helpers/QVFiles.h"
#include "sso/EmbedWidget.h"
#include "sso/LoginDialog.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AppTestSupport.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/SharedCloud.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QtDBus/QDBusConnection>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The main job against the local platform: a real window, the real sign-in page typed into with X input,
// the real token file.
namespace {

using nlohmann::json;

const QString kNotConnected = QString::fromUtf8("💔  Not connected.");

QString signedInAs(const std::string& login)
{
    return QString::fromUtf8("💚  You're signed in as ") + QString::fromStdString(login);
}

bool runTool(const QString& program, const QStringList& args)
{
    return QProcess::execute(program, args) == 0;
}

class SignInEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        apptest::app();
        // A second domain of the platform, for the domain switch during a sign-in.
        devcloud::DevcloudLauncher::Options options;
        options.domainNames = {"second"};
        sCloud = &testsupport::sharedCloud(options);
    }

    SignInEndToEndTest()
        : dataHome("XDG_DATA_HOME", data.path())
        , caBundle("CURL_CA_BUNDLE", sCloud->caBundle())
        , deployment("KIVO_DEPLOYMENT_OVERRIDE", data.file("deployment.json"))
        , domain(sCloud->domain())
    {
        // Update feed and built-in pages on the local platform too.
        QV::writeFileAtomic(data.file("deployment.json"), sCloud->deploymentOverride().dump());
        sCloud->resetState();
        apptest::writePrefs(data.path(), {{"domain", domain}, {"domainList", {domain}}});
    }

    void openWindow()
    {
        window = std::make_unique<HomeWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 30000));
    }

    template <typename T>
    T* child(const char* name)
    {
        return window->findChild<T*>(name);
    }

    // The sign-in dialog the window has made, or null.
    SSO::LoginDialog* loginDialog() { return window ? window->findChild<SSO::LoginDialog*>("loginDialog") : nullptr; }

    QString status() { return child<QLabel>("statusLabel")->text(); }
    QString console() { return child<QtConsole>("console")->toPlainText(); }

    // Value of a script in the sign-in page, or empty when it gives no string in time.
    std::string pageValue(const std::string& script)
    {
        auto value = std::make_shared<std::optional<std::string>>();
        loginDialog()->GetEmbedWidget()->GetWebWidget()->GetPlatformView()->RunJavascript(
            script, [value](const std::string& result) { *value = result; });
        if (!QTest::qWaitFor([&] { return value->has_value(); }, 5000))
            return {};
        return **value;
    }

    // Centre of a page element in screen coordinates.
    QPoint elementCentre(const std::string& id)
    {
        const std::string rect = pageValue("(function(){var r=document.getElementById('" + id +
                                           "').getBoundingClientRect();return JSON.stringify([r.x+r.width/2,"
                                           "r.y+r.height/2]);})()");
        const json xy = json::parse(rect, nullptr, false);
        if (!xy.is_array())
            return {};
        const QPoint origin = loginDialog()->GetEmbedWidget()->GetWebWidget()->mapToGlobal(QPoint(0, 0));
        return origin + QPoint(xy[0].get<int>(), xy[1].get<int>());
    }

    bool pageFocusIn(const std::string& id)
    {
        return pageValue("String(document.hasFocus() && document.activeElement !== null && "
                         "document.activeElement.id === '" +
                         id + "')") == "true";
    }

    // Keys typed before the page has the keyboard go to whichever window X still gives them, so the field is
    // clicked until the page itself reports it focused. A second click on a focused field changes nothing.
    void focusField(const std::string& id)
    {
        QElapsedTimer waited;
        waited.start();
        while (!pageFocusIn(id) && waited.elapsed() < 20000) {
            ASSERT_TRUE(guitest::xClick(elementCentre(id)));
            if (QTest::qWaitFor([&] { return pageFocusIn(id); }, 2000))
                break;
        }
        ASSERT_TRUE(pageFocusIn(id)) << "the page never took the keyboard for #" << id;
    }

    // Types into a page field and waits until the field holds all of it.
    void typeInto(const std::string& id, const std::string& text)
    {
        ASSERT_NO_FATAL_FAILURE(focusField(id));
        ASSERT_TRUE(runTool("xdotool", {"type", "--delay", "20", QString::fromStdString(text)}));
        const std::string script = "document.getElementById('" + id + "').value";
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageValue(script) == text; }, 10000))
            << "#" << id << " holds '" << pageValue(script) << "'";
    }

    // Where the dialog's view is and what it shows in place of the page, if anything: a blank view and a refused
    // load read alike otherwise.
    std::string viewState()
    {
        const DurUDOr::WebWidget* web = loginDialog()->GetEmbedWidget()->GetWebWidget();
        const auto* info = web->findChild<QLabel*>("webInfoLabel");
        return "view at '" + web->GetURL() + "', info panel '" +
               (info && info->isVisible() ? info->text().toStdString() : std::string()) + "'";
    }

    // How often the platform was asked for the sign-in page.
    size_t signInPageRequests()
    {
        size_t count = 0;
        for (const auto& entry : sCloud->requestLog("token-api"))
            count += entry.value("method", "") == "GET" && entry.value("target", "") == "/api/v1/token/generate";
        return count;
    }

    void waitForSignInForm()
    {
        // The first page of a process starts the web engine's processes: on a busy two-core machine the load
        // itself began 10 to 15 s after the click, so ten seconds of polling were not enough.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return pageValue("document.getElementById('password') ? 'yes' : 'no'") == "yes"; },
                            60000))
            << "the sign-in form never appeared; " << viewState() << ", page text '"
            << pageValue("document.body ? document.body.innerText : 'no body'") << "'; log "
            << sCloud->requestLog("token-api").dump();
    }

    // Presses "Sign In ...", fills the platform's page with real key strokes and submits it.
    void signInThroughThePage(const std::string& login, const std::string& password)
    {
        QTest::mouseClick(child<QPushButton>("signInButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loginDialog() != nullptr; }, 15000));
        EXPECT_EQ(loginDialog()->windowTitle(), "The Single Sign On Dialog");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(loginDialog()));
        ASSERT_NO_FATAL_FAILURE(waitForSignInForm());

        ASSERT_NO_FATAL_FAILURE(typeInto("username", login));
        ASSERT_NO_FATAL_FAILURE(typeInto("password", password));
        ASSERT_TRUE(pageFocusIn("password"));
        ASSERT_TRUE(runTool("xdotool", {"key", "Return"}));
    }

    // What a failed sign-in wait prints: where the page is, what the dialog says, what the platform saw.
    std::string signInTrace()
    {
        std::string trace = "status '" + status().toStdString() + "'";
        if (loginDialog()) {
            const auto* line = loginDialog()->findChild<QLabel*>("signInStatusText");
            trace += "; dialog " + std::string(loginDialog()->isVisible() ? "shown" : "hidden") + ", " + viewState() +
                     ", its line '" + (line && line->isVisible() ? line->text().toStdString() : std::string()) + "'";
        }
        trace += "; requests";
        for (const auto& entry : sCloud->requestLog())
            trace += " | " + entry.value("label", "") + " " + entry.value("method", "") + " " +
                     entry.value("target", "") + " " + std::to_string(entry.value("status", 0));
        return trace + "; console " + console().toStdString();
    }

    std::string tokenOf(const std::string& login)
    {
        for (const auto& t : sCloud->tokens())
            if (t.value("login", "") == login && t.value("valid", false))
                return t.value("token", "");
        return {};
    }

    bool toastShown(const QString& text)
    {
        for (QMessageBox* box : window->findChildren<QMessageBox*>("ToastMessage"))
            if (box->text() == text)
                return true;
        return false;
    }

    static devcloud::DevcloudLauncher* sCloud;
    testsupport::TempDir data;
    testsupport::ScopedEnv dataHome;
    testsupport::ScopedEnv caBundle;
    testsupport::ScopedEnv deployment;
    std::string domain;
    std::unique_ptr<HomeWindow> window;
};

devcloud::DevcloudLauncher* SignInEndToEndTest::sCloud = nullptr;

} // namespace

TEST_F(SignInEndToEndTest, SignInThroughThePageThenAnotherAppsTokenThenDelete)
{
    openWindow();
    // 1. No token yet.
    EXPECT_EQ(window->windowTitle(), QString::fromStdString("Ri R2 Evozedovuz (" + domain + ")"));
    EXPECT_EQ(status(), kNotConnected);
    EXPECT_EQ(child<QPushButton>("signInButton")->text(), "Sign In ...");
    EXPECT_FALSE(child<QPushButton>("deleteTokenButton")->isEnabled());
    EXPECT_TRUE(console().contains("Server is available: ")) << console().toStdString();
    EXPECT_TRUE(console().contains("Token: null\n"));

    // 2. Sign in as alice through the platform's page.
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage("alice", "alice-pass"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs("alice"); }, 30000)) << signInTrace();
    EXPECT_FALSE(loginDialog()->isVisible());
    EXPECT_EQ(child<QPushButton>("signInButton")->text(), "Switch User ...");
    EXPECT_TRUE(child<QPushButton>("deleteTokenButton")->isEnabled());

    const std::string aliceToken = tokenOf("alice");
    ASSERT_FALSE(aliceToken.empty());
    EXPECT_EQ(loginDialog()->GetToken(), std::optional<std::string>(aliceToken));
    const std::string tokenFile = SSO::TokenStorage::FilePathForDomain(domain);
    const std::string fileText = QV::readFileContent(tokenFile);
    EXPECT_EQ(fileText.find(aliceToken), std::string::npos) << "the token file must hold the token scrambled";
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), std::optional<std::string>(aliceToken));

    // The session block first, then the worker's identity and sites with links.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console().contains("Orra Sites: "); }, 30000)) << console().toStdString();
    const QString text = console();
    EXPECT_TRUE(text.contains("Session:\n\tuserid: 00ualice000000000001\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n\tlogin: alice\n\temail: alice@acme.example\n"));
    EXPECT_LT(text.indexOf("Session:"), text.indexOf("CurrentUserInfo:"));
    EXPECT_TRUE(text.contains("\torganizationName: Acme Print\n\trepoid: ACMEREPO000001"));
    EXPECT_TRUE(text.contains("repoID: ACMEREPO000001"));
    // The token is shown shortened, never whole.
    EXPECT_FALSE(text.contains(QString::fromStdString(aliceToken)));
    EXPECT_TRUE(text.contains(QString::fromStdString("Token: " + aliceToken.substr(0, 3) + "..." +
                                                     aliceToken.substr(aliceToken.size() - 4) + "\n")));
    QTextCursor link = child<QtConsole>("console")->document()->find("ACMEREPO000001");
    ASSERT_FALSE(link.isNull());
    EXPECT_EQ(link.charFormat().anchorHref(), "ACMEREPO000001");

    // The sign-in is recorded among the recent tokens as authenticated.
    const auto recent = window->session().recentTokens();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.back().first, aliceToken);
    EXPECT_EQ(recent.back().second.rfind("💔", 0), std::string::npos) << recent.back().second;

    // 3. Another local app writes bob's token into the shared file.
    const std::string bobToken = sCloud->issueToken("bob");
    const QString writer = QCoreApplication::applicationDirPath() + "/token_writer";
    ASSERT_TRUE(runTool(writer, {"set", QString::fromStdString(domain), QString::fromStdString(bobToken)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs("bob"); }, 15000)) << status().toStdString();
    EXPECT_TRUE(toastShown("Detected SSO token change!"));
    EXPECT_EQ(window->session().token(), std::optional<std::string>(bobToken));

    // 4. The delete-token button.
    QTest::mouseClick(child<QPushButton>("deleteTokenButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kNotConnected; }, 15000)) << status().toStdString();
    EXPECT_FALSE(child<QPushButton>("deleteTokenButton")->isEnabled());
    EXPECT_EQ(QV::readFileContent(tokenFile), "{}");
    EXPECT_TRUE(console().contains("Token: null\n"));
}

TEST_F(SignInEndToEndTest, RejectedSessionShowsInvalidAndMarksTheRecentToken)
{
    const std::string token = sCloud->issueToken("carol");
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(token));
    openWindow();
    ASSERT_EQ(status(), signedInAs("carol"));
    window->session().addRecentToken(domain, token);

    sCloud->setTokenValid(token, false);
    window->UpdateSignInStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kNotConnected; }, 15000)) << status().toStdString();
    EXPECT_EQ(child<QPushButton>("signInButton")->text(), "Sign In ...");
    EXPECT_TRUE(child<QPushButton>("deleteTokenButton")->isEnabled());
    EXPECT_TRUE(console().endsWith("Session: <Invalid>")) << console().toStdString();
    const auto recent = window->session().recentTokens();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].second.rfind("💔 ", 0), 0u) << recent[0].second;
}

// The details (identity, sites) of a refresh that a newer one has replaced never show under the newer status.
TEST_F(SignInEndToEndTest, DetailsOfAReplacedRefreshNeverFollowTheNewerStatus)
{
    const std::string token = sCloud->issueToken("carol");
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(token));
    // The first refresh's identity call answers late, after the session has gone invalid and been shown so.
    sCloud->addOverride({{"label", "iam"}, {"delayMs", 5000}, {"times", 1}});
    openWindow();
    ASSERT_EQ(status(), signedInAs("carol"));
    sCloud->setTokenValid(token, false);
    window->UpdateSignInStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kNotConnected; }, 15000)) << status().toStdString();
    ASSERT_TRUE(console().endsWith("Session: <Invalid>")) << console().toStdString();
    // The old details worker asks for the sites only once its identity call has been answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sCloud->requestLog("search").empty(); }, 30000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return !console().endsWith("Session: <Invalid>"); }, 1500))
        << console().toStdString();
}

namespace {
struct PaintRecorder : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

// The window is on screen and painted with "Checking …" long before a slow platform answers; the answer then
// fills in the status.
TEST_F(SignInEndToEndTest, TheWindowPaintsBeforeASlowSessionAnswer)
{
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(sCloud->issueToken("alice")));
    sCloud->addOverride({{"label", "proxy"}, {"path", "/session/current/info"}, {"delayMs", 8000}});
    window = std::make_unique<HomeWindow>();
    PaintRecorder recorder;
    child<QLabel>("statusLabel")->installEventFilter(&recorder);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.painted; }, 5000));
    EXPECT_TRUE(window->session().statusRefreshPending());
    EXPECT_EQ(status(), QString::fromStdString("Checking " + domain + " …"));
    EXPECT_TRUE(sCloud->requestLog("proxy").empty()) << "the answer came before the first paint";

    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs("alice"); }, 30000)) << status().toStdString();
    EXPECT_FALSE(window->session().statusRefreshPending());
    EXPECT_TRUE(console().contains("Server is available: ")) << console().toStdString();
}

namespace {
// Calls `onPaint` at the first paint event of the object it filters.
struct FirstPaintProbe : QObject {
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            std::exchange(onPaint, nullptr)();
        return false;
    }
};
} // namespace

// The start-up asks the platform (status, update feed) only once the window has painted, so those requests
// neither hold up the first paint nor compete with it; the status then comes in as before.
TEST_F(SignInEndToEndTest, TheStartUpAsksThePlatformOnlyAfterTheFirstPaint)
{
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(sCloud->issueToken("alice")));
    sCloud->clearLog();
    window = std::make_unique<HomeWindow>();
    std::optional<json> answeredAtPaint;
    FirstPaintProbe probe;
    probe.onPaint = [&] { answeredAtPaint = sCloud->requestLog(); };
    window->installEventFilter(&probe);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answeredAtPaint.has_value(); }, 10000));
    EXPECT_TRUE(answeredAtPaint->empty()) << answeredAtPaint->dump();
    EXPECT_EQ(status(), QString::fromStdString("Checking " + domain + " …"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs("alice"); }, 30000)) << status().toStdString();
    EXPECT_FALSE(sCloud->requestLog("proxy").empty());
}

// A refresh started while another is in flight wins: the late answer of the first is dropped.
TEST_F(SignInEndToEndTest, ALateStatusAnswerNeverOverwritesANewerOne)
{
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(sCloud->issueToken("alice")));
    openWindow();
    ASSERT_EQ(status(), signedInAs("alice"));
    sCloud->clearLog();
    sCloud->addOverride({{"label", "proxy"}, {"path", "/session/current/info"}, {"delayMs", 3000}, {"times", 2}});
    window->UpdateSignInStatus();
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(sCloud->issueToken("bob")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs("bob"); }, 30000)) << status().toStdString();
    // Both delayed calls of the first refresh have been answered by now; its result must not come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sCloud->requestLog("proxy").size() >= 4u; }, 30000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return status() != signedInAs("bob"); }, 1500));
    EXPECT_EQ(window->session().token(), std::optional<std::string>(SSO::TokenStorage(domain).GetToken()));
}

// The dialog is made once per domain and loads the sign-in page once per open: a new dialog is not loaded a second
// time, which would cancel its first load, and a later open starts afresh.
TEST_F(SignInEndToEndTest, SignInButtonReusesTheDialogOfTheSameDomain)
{
    openWindow();
    sCloud->clearLog();
    QTest::mouseClick(child<QPushButton>("signInButton"), Qt::LeftButton);
    // The platform is asked on a worker before the dialog opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginDialog() && loginDialog()->isVisible(); }, 15000));
    SSO::LoginDialog* first = loginDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Domain(), domain);
    ASSERT_NO_FATAL_FAILURE(waitForSignInForm());
    EXPECT_EQ(signInPageRequests(), 1u) << sCloud->requestLog("token-api").dump();
    first->reject();

    QTest::mouseClick(child<QPushButton>("signInButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isVisible(); }, 15000));
    EXPECT_EQ(loginDialog(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signInPageRequests() == 2u; }, 60000)) << viewState();
    ASSERT_NO_FATAL_FAILURE(waitForSignInForm());
    EXPECT_EQ(signInPageRequests(), 2u) << sCloud->requestLog("token-api").dump();
    first->reject();
}

TEST_F(SignInEndToEndTest, ClosingStopsARunningWorkerAndSavesThePreferences)
{
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(sCloud->issueToken("alice")));
    // The identity call hangs, so the worker is still busy when the window goes.
    sCloud->addOverride({{"label", "iam"}, {"delayMs", 30000}});
    openWindow();
    ASSERT_EQ(status(), signedInAs("alice"));
    sCloud->clearLog();
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);
    window.reset();
    const auto took = std::chrono::steady_clock::now() - start;

    // The hung call was cancelled, not waited for, and the worker sent nothing after it.
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_TRUE(sCloud->requestLog("search").empty());
    const json saved = json::parse(
        QV::readFileContent(QV::pathJoin({data.path(), "Kivo", "kivoSSO.app", "kivoSSO_Prefs.json.txt"})));
    EXPECT_EQ(saved["domain"], domain);
}

namespace {
// The window that a later launch's options reach over the session bus; the name is claimed once per process.
HomeWindow* sHandOffTarget = nullptr;

bool claimTheBusName()
{
    static const bool claimed = SingleInstance::claimOrHandOver(LaunchOptions{}, [](const LaunchOptions& options) {
                                    if (sHandOffTarget)
                                        sHandOffTarget->applyLaunchOptions(options);
                                }) == SingleInstance::Role::Primary;
    return claimed;
}
} // namespace

// A sign-in belongs to the domain it was started for. While A's token exchange is held by the platform, a later
// `kivoSSO --domain B` hands B to this window over the bus: A's dialog goes, and A's token never reaches B's token
// file, B's recent tokens or B's hosts.
TEST_F(SignInEndToEndTest, ADomainHandedOverDuringASignInNeverGetsItsToken)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under scripts/with-display.sh";
    ASSERT_TRUE(claimTheBusName());
    const std::string second = sCloud->domain("second");
    openWindow();
    sHandOffTarget = window.get();
    struct Reset {
        ~Reset() { sHandOffTarget = nullptr; }
    } reset;

    // The exchange of A's session for a token is held long enough for the hand-over to come first.
    sCloud->addOverride({{"domain", domain},
                         {"label", "token-api"},
                         {"method", "POST"},
                         {"path", "/api/v1/token/generate"},
                         {"delayMs", 6000},
                         {"times", 1}});
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage("alice", "alice-pass"));
    QPointer<SSO::LoginDialog> dialog = child<SSO::LoginDialog>("loginDialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto* line = dialog ? dialog->findChild<QLabel*>("signInStatusText") : nullptr;
            return line && line->isVisible() && line->text().startsWith("Getting your token from ");
        },
        30000))
        << signInTrace();

    QProcess launch;
    launch.start(KIVO_APP_EXECUTABLE, {"--domain", QString::fromStdString(second)});
    ASSERT_TRUE(launch.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return launch.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->windowTitle() == QString::fromStdString("Ri R2 Evozedovuz (" + second + ")"); }, 15000));
    EXPECT_TRUE(!dialog || !dialog->isVisible()) << "A's dialog stays open over B";

    // The held exchange has been answered by now; whatever came of it, B must not have it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& entry : sCloud->requestLog("token-api"))
                if (entry.value("method", "") == "POST" && entry.value("target", "") == "/api/v1/token/generate")
                    return true;
            return false;
        },
        30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 30000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return SSO::TokenStorage(second).GetToken().has_value(); }, 1500));
    EXPECT_EQ(status(), kNotConnected);

    // A's sign-in was closed, or it completed for A alone.
    const std::optional<std::string> tokenOfA = SSO::TokenStorage(domain).GetToken();
    if (tokenOfA) {
        EXPECT_EQ(*tokenOfA, tokenOf("alice"));
    }
    const json tokensOfA = sCloud->tokens();
    const std::string logOfB = sCloud->requestLog("", "second").dump();
    for (const auto& t : tokensOfA) {
        const std::string token = t.value("token", "");
        EXPECT_EQ(logOfB.find(token), std::string::npos) << "A's token went to B's hosts";
        // Both local domains keep their recent tokens under one key; a closed sign-in recorded none.
        if (!tokenOfA) {
            for (const auto& recent : window->session().recentTokens())
                EXPECT_NE(recent.first, token) << "the closed sign-in's token was recorded";
        }
    }
    window.reset();
}
