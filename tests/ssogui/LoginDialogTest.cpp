#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebWidget.h"
#include "sso/EmbedWidget.h"
#include "sso/LoginDialog.h"
#include "sso/SignInPage.h"
#include "tests/support/LoopbackServer.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/ScopedEnv.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// The dialog against a loopback HTTPS stand-in of the sign-in page and the token service.
namespace {

using testsupport::CannedResponse;
using testsupport::LoopbackServer;

const char* kPath = "/api/v1/token/generate";
// A page load's upper limit: the first one in a process starts the web engine's processes, which on a busy
// two-core machine has taken over 30 s.
constexpr int kPageMs = 60000;
const char* kPage = "<!DOCTYPE html><html><body><h1>Signed in</h1></body></html>";

class LoginDialogTest : public ::testing::Test {
protected:
    LoginDialogTest()
        : server(LoopbackServer::Scheme::Https, {"token-api.dlg.localhost", "other.localhost"})
        , ca("CURL_CA_BUNDLE", server.caPath())
        , domain("dlg.localhost:" + std::to_string(server.port()))
    {
        guitest::app();
        server.setResponse("POST", kPath, CannedResponse(200, {{"Content-Type", "application/json"}}, "\"tok-1\""));
    }

    void servePageWithCookies(const std::vector<std::string>& cookies, const std::string& target = kPath)
    {
        std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "text/html"}};
        for (const std::string& cookie : cookies)
            headers.emplace_back("Set-Cookie", cookie + "; Path=/; Secure");
        server.setResponse("GET", target, CannedResponse(200, headers, kPage));
    }

    std::vector<testsupport::RecordedRequest> posts()
    {
        std::vector<testsupport::RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.method == "POST")
                out.push_back(r);
        return out;
    }

    LoopbackServer server;
    testsupport::ScopedEnv ca;
    std::string domain;
};

} // namespace

TEST_F(LoginDialogTest, SessionCookieOnTheSignInPageYieldsTheTokenAndAccepts)
{
    servePageWithCookies({"direvidodede=wrong-case", "other=1", "DIREVIDODEDE=sess-1"});
    SSO::LoginDialog dialog(nullptr, domain);
    QSignalSpy tokens(&dialog, &SSO::LoginDialog::OnTokenGenerated);
    dialog.Reveal();

    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.count() == 1; }, kPageMs));
    EXPECT_EQ(tokens.at(0).at(0).value<std::string>(), "tok-1");
    EXPECT_EQ(dialog.GetToken(), std::optional<std::string>("tok-1"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Domain(), domain);
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].headerValues("Cookie"), std::vector<std::string>{"DIREVIDODEDE=sess-1"});
}

// Another site sets a cookie of the session cookie's name in the same web context; the sign-in page's own
// answers first carry no session, then one. Only the sign-in host's cookie is ever posted.
TEST_F(LoginDialogTest, ASessionCookieOfAnotherSiteNeverReachesTheTokenService)
{
    const std::string signIn = SSO::GetSignInPage(domain);
    const std::string other = server.url("/set", "other.localhost");
    const auto goTo = [](const std::string& url) {
        return "<!DOCTYPE html><html><body><script>location.href = '" + url + "';</script></body></html>";
    };
    server.setResponse(
        "GET", "/set",
        CannedResponse(200, {{"Content-Type", "text/html"}, {"Set-Cookie", "DIREVIDODEDE=foreign; Path=/; Secure"}},
                       goTo(signIn)),
        "other.localhost");
    // 1: off to the other site; 2: back without a session (the other site's cookie is in the store now), and
    // once more; 3: the session. The cookie checks run in order, so a post for answer 2 would come first.
    std::atomic<int> signInLoads{0};
    server.setHandler("GET", kPath, [&](const testsupport::RecordedRequest&) {
        const int load = ++signInLoads;
        if (load == 1)
            return CannedResponse(200, {{"Content-Type", "text/html"}}, goTo(other));
        if (load == 2)
            return CannedResponse(200, {{"Content-Type", "text/html"}}, goTo(signIn));
        return CannedResponse(200, {{"Content-Type", "text/html"}, {"Set-Cookie", "DIREVIDODEDE=own; Path=/; Secure"}},
                              kPage);
    });
    SSO::LoginDialog dialog(nullptr, domain);
    QSignalSpy tokens(&dialog, &SSO::LoginDialog::OnTokenGenerated);
    dialog.Reveal();

    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.count() == 1; }, kPageMs));
    EXPECT_GE(signInLoads.load(), 3);
    const auto sent = posts();
    ASSERT_FALSE(sent.empty());
    for (const auto& post : sent)
        EXPECT_EQ(post.headerValues("Cookie"), std::vector<std::string>{"DIREVIDODEDE=own"});
}

TEST_F(LoginDialogTest, SignInURLWithAQueryDoesNotTriggerTheExchange)
{
    servePageWithCookies({});
    servePageWithCookies({"DIREVIDODEDE=sess-2"}, std::string(kPath) + "?next=1");
    SSO::EmbedWidget widget(nullptr, domain);
    QSignalSpy tokens(&widget, &SSO::EmbedWidget::OnTokenGenerated);
    QSignalSpy finished(widget.GetWebWidget(), &DurUDOr::WebWidget::OnNavigationFinished);
    widget.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, kPageMs));

    finished.clear();
    widget.Load(SSO::GetSignInPage(domain) + "?next=1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, kPageMs));
    EXPECT_EQ(tokens.count(), 0);
    EXPECT_TRUE(posts().empty());

    // Reload loads the stored (query) URL again, with the browsing data wiped first.
    finished.clear();
    widget.Reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, kPageMs));
    EXPECT_EQ(widget.GetWebWidget()->GetURL(), SSO::GetSignInPage(domain) + "?next=1");

    // The cookie checks run in order: once the plain URL's own session is exchanged, an exchange for any load
    // above would have come first.
    servePageWithCookies({"DIREVIDODEDE=sess-final"});
    widget.Load(SSO::GetSignInPage(domain));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.count() == 1; }, kPageMs));
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].headerValues("Cookie"), std::vector<std::string>{"DIREVIDODEDE=sess-final"});
}

TEST_F(LoginDialogTest, NoTokenFromTheServiceLeavesTheDialogOpen)
{
    servePageWithCookies({"DIREVIDODEDE=sess-3"});
    server.setResponse("POST", kPath, CannedResponse(200, {}, "tok-unquoted"));
    SSO::LoginDialog dialog(nullptr, domain);
    QSignalSpy tokens(&dialog, &SSO::LoginDialog::OnTokenGenerated);
    dialog.Reveal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts().size() == size_t(1); }, kPageMs));
    // The dialog says why no token came.
    auto* text = dialog.findChild<QLabel*>("signInStatusText");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->text().startsWith("Sign-in failed"); }, 10000));
    EXPECT_EQ(text->text().toStdString(), "Sign-in failed: token-api." + domain + " sent no token");
    EXPECT_TRUE(text->isVisible());

    // A second sign-in that does yield a token shows the first answer was handled and gave none.
    server.setResponse("POST", kPath, CannedResponse(200, {}, "\"tok-2\""));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.GetToken().has_value());
    dialog.Reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.count() == 1; }, kPageMs));
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(tokens.at(0).at(0).value<std::string>(), "tok-2");
}

TEST_F(LoginDialogTest, EscapeInThePageRejectsAndKeepsTheEarlierToken)
{
    servePageWithCookies({});
    SSO::LoginDialog dialog(nullptr, domain);
    QSignalSpy finished(dialog.GetEmbedWidget()->GetWebWidget(), &DurUDOr::WebWidget::OnNavigationFinished);
    dialog.Reveal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, kPageMs));

    // A real click gives the page the keyboard, as the page itself reports; then a real Escape key.
    const QPoint inPage = dialog.GetEmbedWidget()->mapToGlobal(QPoint(100, 100));
    const auto pageHasFocus = [&] {
        auto focused = std::make_shared<bool>(false);
        auto answered = std::make_shared<bool>(false);
        dialog.GetEmbedWidget()->GetWebWidget()->GetPlatformView()->RunJavascript("String(document.hasFocus())",
                                                                                  [=](const std::string& result) {
                                                                                      *focused = result == "true";
                                                                                      *answered = true;
                                                                                  });
        return QTest::qWaitFor([&] { return *answered; }, 5000) && *focused;
    };
    ASSERT_TRUE(guitest::xClickUntil(inPage, pageHasFocus, 20000));
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "Escape"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.GetToken().has_value());
}

// What the home window does on "Sign In ...": a fresh dialog (its page starts loading), shown, then the sign-in
// restarted at once. However the two loads interleave, the page arrives; a fresh process covers the first view.
TEST_F(LoginDialogTest, RevealedThenRestartedAtOnceTheSignInPageLoads)
{
    servePageWithCookies({});
    for (int round = 0; round < 3; ++round) {
        SSO::LoginDialog dialog(nullptr, domain);
        QSignalSpy finished(dialog.GetEmbedWidget()->GetWebWidget(), &DurUDOr::WebWidget::OnNavigationFinished);
        dialog.Reveal();
        dialog.Reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, kPageMs));
        EXPECT_EQ(dialog.GetEmbedWidget()->GetWebWidget()->GetURL(), SSO::GetSignInPage(domain)) << "round " << round;
        dialog.reject();
    }
}

// A token service that never answers: the dialog says what it waits for and keeps working; Cancel ends the wait
// at once with a clear failure, and "Try again" starts over and signs in.
TEST_F(LoginDialogTest, AStalledTokenServiceCanBeCancelledAndTriedAgain)
{
    servePageWithCookies({"DIREVIDODEDE=sess-stalled"});
    CannedResponse stalled(200, {}, "\"late\"");
    stalled.delay = std::chrono::minutes(5);
    server.setResponse("POST", kPath, stalled);
    SSO::LoginDialog dialog(nullptr, domain);
    QSignalSpy tokens(&dialog, &SSO::LoginDialog::OnTokenGenerated);
    dialog.Reveal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto* line = dialog.findChild<QWidget*>("signInStatusLine");
    auto* text = dialog.findChild<QLabel*>("signInStatusText");
    auto* cancel = dialog.findChild<QPushButton*>("signInCancel");
    auto* retry = dialog.findChild<QPushButton*>("signInRetry");
    ASSERT_TRUE(line && text && cancel && retry);
    const std::string host = "token-api." + domain;
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible() && cancel->isVisible(); }, kPageMs));
    EXPECT_EQ(text->text().toStdString(), "Getting your token from " + host + " …");
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts().size() == 1; }, 10000));

    // The dialog goes on painting while the exchange hangs: a resize is laid out and shown.
    dialog.resize(dialog.width() + 40, dialog.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->width() == dialog.width(); }, 5000));

    const QPoint onCancel = cancel->mapToGlobal(cancel->rect().center());
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(onCancel.x()), QString::number(onCancel.y()),
                                            "click", "1"}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return retry->isVisible(); }, 5000));
    EXPECT_EQ(text->text().toStdString(), "Sign-in failed: Request to " + host + " cancelled");
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(tokens.count(), 0);

    server.setResponse("POST", kPath, CannedResponse(200, {}, "\"tok-after\""));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens.count() == 1; }, kPageMs));
    EXPECT_EQ(tokens.at(0).at(0).value<std::string>(), "tok-after");
    EXPECT_FALSE(dialog.isVisible());
}
