/*
 * Drives PlatformView and WebWidget against LoopbackServer pages on the loopback address, using
 * Load, RunJavascript and real clicks, and checks what the view reports back through its
 * callbacks. Each test builds its own server and view and registers its callbacks (navigation
 * through track, sniffers, message handlers, the dialog callback) before the first Load. It then
 * waits with guitest::waitUntil until a counter or list shows that the engine has answered. The
 * asynchronous checks rest on the engine reporting in order, so a later event proves that the
 * earlier ones have already been handled or will never come.
 */
#include "DurUDOr/ExternalLinks.h"
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebWidget.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/CertificateAuthority.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;
using testsupport::RecordedRequest;

namespace {

// Builds a 200 answer and appends an HTML content type after the caller's headers; headers is
// taken by value, so the caller's list is untouched. For example, html("<p>x</p>", {{"Set-Cookie",
// "a=b"}}) gives the headers Set-Cookie and then Content-Type.
CannedResponse html(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return CannedResponse{200, headers, body};
}

// One view's navigation record: events holds "start URL", "commit URL" and "finish URL" in arrival
// order, failures holds only the fail descriptions, and finished counts finish callbacks so a test
// can wait for the n-th completed load.
struct Navigation {
    std::vector<std::string> events;
    std::vector<std::string> failures;
    int finished = 0;
};

// The lambdas hold log by reference, so every callback writes into the Navigation the caller
// passed in.
void track(DurUDOr::PlatformView& view, Navigation& log)
{
    view.SetNavigationStartCallback([&log](const std::string& url) { log.events.push_back("start " + url); });
    view.SetNavigationCommitCallback([&log](const std::string& url) { log.events.push_back("commit " + url); });
    view.SetNavigationFinishCallback([&log](const std::string& url) {
        log.events.push_back("finish " + url);
        ++log.finished;
    });
    // The failing URL is dropped; only the engine's description is kept, and a test checks that it
    // is non-empty.
    view.SetNavigationFailCallback(
        [&log](const std::string&, const std::string& description) { log.failures.push_back(description); });
}

// Matches the exact name and value pair, so a cookie with the same name but another value does not
// count.
bool hasCookie(const HeaderList& cookies, const std::string& name, const std::string& value)
{
    return std::find(cookies.begin(), cookies.end(), std::make_pair(name, value)) != cookies.end();
}

} // namespace

// A fresh view has a native view handle, an empty URL, code 0 and no headers; a single Load then
// reports start, commit and finish with the same URL, in that order.
TEST(PlatformView, IsReadyAndReportsNavigationInOrder)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>hello</p>"));
    DurUDOr::PlatformView view;
    // Asserted rather than expected, so nothing below runs against a view that failed to be
    // created.
    ASSERT_TRUE(view.IsViewCreated());
    EXPECT_NE(view.GetWKWebView(), 0u);
    EXPECT_EQ(view.URL(), "");
    EXPECT_EQ(view.GetHTTPCode(), 0);
    EXPECT_TRUE(view.GetResponseHeaders().empty());

    Navigation log;
    track(view, log);
    std::vector<std::string> urls;
    // The URL-change callback may fire more than once per load; only its last value is checked.
    view.SetURLChangedCallback([&urls](const std::string& url) { urls.push_back(url); });
    const std::string url = server.url("/page");
    view.Load(url);
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));
    EXPECT_EQ(log.events, (std::vector<std::string>{"start " + url, "commit " + url, "finish " + url}));
    EXPECT_TRUE(log.failures.empty());
    EXPECT_EQ(view.URL(), url);
    ASSERT_FALSE(urls.empty());
    EXPECT_EQ(urls.back(), url);
}

// A refused connection must reach the fail callback and never the finish callback.
TEST(PlatformView, FailureBeforeContentIsReportedAndNotFinished)
{
    // A port held but never listening: connection refused.
    testsupport::RefusingPort refusing;
    const std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/nothing";
    DurUDOr::PlatformView view;
    Navigation log;
    track(view, log);
    view.Load(url);
    ASSERT_TRUE(guitest::waitUntil([&] { return !log.failures.empty(); }));
    EXPECT_FALSE(log.failures.front().empty());
    // The engine reports in order: once a later load has finished, a finish of the failed one would be in the log.
    LoopbackServer later(LoopbackServer::Scheme::Http);
    later.setResponse("GET", "/next", html("<p>next</p>"));
    view.Load(later.url("/next"));
    // Waits for at least one finish rather than exactly one, so a stray finish from the failed
    // load would also end the wait and then fail the count check below.
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished >= 1; }));
    EXPECT_EQ(log.finished, 1);
    EXPECT_EQ(log.events.back(), "finish " + later.url("/next"));
    EXPECT_EQ(log.failures.size(), 1u);
}

// Loads asked for back to back, as a dialog made and then reloaded would: the first is replaced while it waits to
// start, so only the last one reaches the server and reports navigation.
TEST(PlatformView, ALoadReplacedBeforeItStartsIsNeverSent)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/old", html("<p>old</p>"));
    server.setResponse("GET", "/new", html("<p>new</p>"));
    DurUDOr::PlatformView view;
    Navigation log;
    track(view, log);
    // Both Loads are made back to back with no wait between them, so the first is still queued
    // when the second replaces it.
    view.Load(server.url("/old"));
    view.Load(server.url("/new"));
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));
    const std::string url = server.url("/new");
    EXPECT_EQ(log.events, (std::vector<std::string>{"start " + url, "commit " + url, "finish " + url}));
    // The server's own request list shows that /old never went out, not merely that it was never
    // reported.
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/new");
}

// A load still waiting for its answer when the next Load wipes the store ends cancelled; that is no failure to
// show over the next page.
TEST(PlatformView, ALoadInFlightEndsQuietlyWhenTheNextReplacesIt)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    std::atomic<bool> asked{false};
    // Marks the moment the request reaches the server; the 20-second delay keeps the answer in
    // flight well past the point where the test replaces it.
    server.setHandler("GET", "/slow", [&asked](const RecordedRequest&) {
        asked = true;
        CannedResponse slow = html("<p>slow</p>");
        slow.delay = std::chrono::seconds(20);
        return slow;
    });
    server.setResponse("GET", "/new", html("<p>new</p>"));
    DurUDOr::PlatformView view;
    Navigation log;
    track(view, log);
    view.Load(server.url("/slow"));
    // Waiting for the server to have the request makes the second Load replace an in-flight load,
    // not a queued one as in the test above.
    ASSERT_TRUE(guitest::waitUntil([&] { return asked.load(); }));
    view.Load(server.url("/new"));
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));
    EXPECT_EQ(log.events.back(), "finish " + server.url("/new"));
    // The streamed front() is evaluated only when the expectation fails, so it never reads an
    // empty vector.
    EXPECT_TRUE(log.failures.empty()) << log.failures.front();
}

TEST(PlatformView, CookieOfOneLoadIsGoneOnTheNextLoad)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    // /set stores visit=first for the whole host, while /show echoes the request's Cookie header
    // into the page.
    server.setResponse("GET", "/set", html("<p>set</p>", {{"Set-Cookie", "visit=first; Path=/"}}));
    server.setHandler("GET", "/show", [](const RecordedRequest& request) {
        return html("<p id='c'>" + request.header("Cookie") + "</p>");
    });
    DurUDOr::PlatformView view;
    Navigation log;
    track(view, log);

    view.Load(server.url("/set"));
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));
    // The cookie is readable from script because it was set without HttpOnly.
    EXPECT_EQ(guitest::runScript(view, "document.cookie"), std::optional<std::string>("visit=first"));

    // Navigating inside the page keeps the cookie; Load starts from nothing.
    view.RunJavascript("location.href = '/show'");
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 2; }));
    // A script navigation inside the page keeps the session's cookie store.
    EXPECT_EQ(server.lastRequest().header("Cookie"), "visit=first");

    view.Load(server.url("/show"));
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 3; }));
    EXPECT_EQ(server.lastRequest().path, "/show");
    // After Load, the request carries no Cookie header at all, not merely an empty one.
    EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));
    EXPECT_EQ(guitest::runScript(view, "document.cookie"), std::optional<std::string>(""));
}

TEST(PlatformView, SniffersSeeTheirResponsesAndTheCookiesOfTheirURLOnly)
{
    // Two host names on one server, so cookies set by one host can be told apart from the other's.
    LoopbackServer server(LoopbackServer::Scheme::Http, {"one.localhost", "two.localhost"});
    const std::string finalUrl = server.url("/final", "two.localhost");
    const std::string laterUrl = server.url("/later", "two.localhost");
    // /start sets an HttpOnly cookie on one.localhost and moves by script to /final on
    // two.localhost.
    server.setResponse("GET", "/start",
                       html("<script>location.href = '" + finalUrl + "';</script>",
                            {{"Set-Cookie", "first=one; Path=/; HttpOnly"}}),
                       "one.localhost");
    // /final answers 203 with its own cookie and a custom header, so both the status and the
    // headers can be recognised wherever they show up.
    server.setResponse("GET", "/final",
                       CannedResponse{203,
                                      {{"Content-Type", "text/html"},
                                       {"Set-Cookie", "second=two; Path=/"},
                                       {"kivocloud-api-code", "42"}},
                                      "<p>final</p>"},
                       "two.localhost");
    server.setResponse("GET", "/later", CannedResponse{200, {{"Content-Type", "text/html"}}, "<p>later</p>"},
                       "two.localhost");

    DurUDOr::PlatformView view;
    Navigation log;
    track(view, log);
    std::vector<std::string> cookieAsks;
    std::vector<HeaderList> cookieLists;
    std::vector<std::pair<int, HeaderList>> responses;
    DurUDOr::PlatformEventFunctions events;
    // Records every URL the view asks about and accepts only the final one; the record lets the
    // test show that /start was asked about and refused.
    events.cookiesFilter = [&](const std::string& url) {
        cookieAsks.push_back(url);
        return url == finalUrl;
    };
    events.cookiesCallback = [&](const HeaderList& cookies) { cookieLists.push_back(cookies); };
    // Only the final URL's response goes to responseCallback; inResponseCallback shows that the
    // callback actually ran.
    events.responseFilter = [&](const std::string& url) { return url == finalUrl; };
    bool inResponseCallback = false;
    events.responseCallback = [&](int status, const HeaderList& headers) {
        inResponseCallback = true;
        responses.emplace_back(status, headers);
    };
    view.SetEventFunctions(events);

    view.Load(server.url("/start", "one.localhost"));
    // The first finish may belong to /start, so the wait also requires the view to be on the final
    // URL.
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished >= 1 && view.URL() == finalUrl; }));
    // The cookie list may arrive after the finish, so it is waited for on its own.
    ASSERT_TRUE(guitest::waitUntil([&] { return !cookieLists.empty(); }));
    EXPECT_TRUE(inResponseCallback);

    // The sniffed host's cookies; the one the other host set stays out.
    EXPECT_TRUE(hasCookie(cookieLists.front(), "second", "two"));
    EXPECT_FALSE(hasCookie(cookieLists.front(), "first", "one"));
    // Exactly one cookie: the HttpOnly cookie set by the other host is not passed on.
    EXPECT_EQ(cookieLists.front().size(), 1u);
    EXPECT_NE(std::find(cookieAsks.begin(), cookieAsks.end(), server.url("/start", "one.localhost")), cookieAsks.end());

    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses.front().first, 203);
    // The view's stored code and headers come from the sniffed 203 response, and the headers match
    // what the callback received.
    EXPECT_EQ(view.GetHTTPCode(), 203);
    const HeaderList& stored = view.GetResponseHeaders();
    EXPECT_NE(std::find(stored.begin(), stored.end(),
                        std::make_pair(std::string("kivocloud-api-code"), std::string("42"))),
              stored.end());
    EXPECT_EQ(stored, responses.front().second);

    // Another URL: nothing is sniffed and the stored answer stays.
    view.RunJavascript("location.href = '" + laterUrl + "'");
    // Waits for the second finish on laterUrl before checking that neither sniffer fired again and
    // that the stored answer did not change.
    ASSERT_TRUE(guitest::waitUntil([&] { return view.URL() == laterUrl && log.finished >= 2; }));
    EXPECT_EQ(responses.size(), 1u);
    EXPECT_EQ(cookieLists.size(), 1u);
    EXPECT_EQ(view.GetHTTPCode(), 203);
    EXPECT_EQ(view.GetResponseHeaders(), stored);
}

TEST(PlatformView, ScriptResultsArriveLaterAndOnlyAsStrings)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    DurUDOr::PlatformView view;
    Navigation log;
    track(view, log);
    view.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));

    std::vector<std::string> others;
    // A number, undefined, an object and a thrown error are not strings, so none of these
    // callbacks may be called; the check comes only after the string result below has arrived.
    view.RunJavascript("6 * 7", [&](const std::string& v) { others.push_back("number " + v); });
    view.RunJavascript("undefined", [&](const std::string& v) { others.push_back("undefined " + v); });
    view.RunJavascript("({a: 1})", [&](const std::string& v) { others.push_back("object " + v); });
    view.RunJavascript("throw new Error('no')", [&](const std::string& v) { others.push_back("error " + v); });
    // returned turns true only after RunJavascript has returned, so the callback records whether
    // it ran synchronously inside the call.
    bool returned = false;
    bool calledBeforeReturn = false;
    std::optional<std::string> text;
    view.RunJavascript("'forty' + 'two'", [&](const std::string& v) {
        calledBeforeReturn = !returned;
        text = v;
    });
    returned = true;
    ASSERT_TRUE(guitest::waitUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, "fortytwo");
    EXPECT_FALSE(calledBeforeReturn);
    // Results come back in order, so the earlier scripts have all been answered.
    EXPECT_TRUE(others.empty());
    // The default callback does nothing and must not crash.
    view.RunJavascript("'ignored'");
    // Lets the default callback's result arrive before the view is destroyed.
    ASSERT_TRUE(guitest::settle(view));
}

// Which channel takes objects is the caller's choice, whatever its name.
TEST(PlatformView, MessageChannelsDeliverTextAndPostMessageObjectsAsIndentedJson)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    DurUDOr::PlatformView view;
    std::vector<std::string> posted;
    std::vector<std::string> other;
    std::vector<std::string> own;
    // postMessageListener takes objects and text; otherChannel takes only text, so {x: 1} and 5
    // are dropped there and only 'plain' arrives.
    view.AddMessageHandler("postMessageListener", DurUDOr::PageMessageKind::TextAndObjects,
                           [&](const std::string& body) { posted.push_back(body); });
    view.AddMessageHandler("otherChannel", DurUDOr::PageMessageKind::Text,
                           [&](const std::string& body) { other.push_back(body); });
    view.AddMessageHandler("ownObjects", DurUDOr::PageMessageKind::TextAndObjects,
                           [&](const std::string& body) { own.push_back(body); });
    Navigation log;
    track(view, log);
    view.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));

    view.RunJavascript("var h = window.webkit.messageHandlers;"
                       "h.otherChannel.postMessage({x: 1});"
                       "h.otherChannel.postMessage(5);"
                       "h.otherChannel.postMessage('plain');"
                       "h.postMessageListener.postMessage([1, 2]);"
                       "h.postMessageListener.postMessage({name: 'x', list: [1, 'two']});"
                       "h.postMessageListener.postMessage('text');"
                       "h.ownObjects.postMessage({y: 2});"
                       "'done'");
    // Expects two messages on postMessageListener out of three posted: the waited counts and the
    // checks below show that the object and 'text' arrive while the array [1, 2] does not.
    ASSERT_TRUE(guitest::waitUntil([&] { return posted.size() == 2 && other.size() == 1 && own.size() == 1; }));
    // Settling after the wait gives any extra messages time to arrive before the exact size
    // checks.
    ASSERT_TRUE(guitest::settle(view));
    EXPECT_EQ(other, std::vector<std::string>{"plain"});
    ASSERT_EQ(posted.size(), 2u);
    // Indented JSON of the object; the order of members is the engine's.
    EXPECT_NE(posted[0].find("\n  \""), std::string::npos) << posted[0];
    // Compared after parsing, so the engine's member order does not matter here.
    EXPECT_EQ(nlohmann::json::parse(posted[0]), (nlohmann::json{{"name", "x"}, {"list", {1, "two"}}}));
    EXPECT_EQ(posted[1], "text");
    EXPECT_EQ(nlohmann::json::parse(own[0]), (nlohmann::json{{"y", 2}}));
}

// What arrives is the page's own JSON.stringify(value, null, 2), up to the depth and size limits; past them nothing
// arrives, however small the message itself (members held many times are written each time), and at once.
TEST(PlatformView, PostMessageObjectsArriveAsThePagesIndentedJsonWithinTheLimits)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    // nest(levels) builds an object that many levels deep, for example nest(3) is {a: {a: {}}};
    // doubled(times) points each level at the previous one twice, so doubled(40) holds only 41
    // objects but writes out 2^40 copies of {x: 1}.
    server.setResponse("GET", "/page",
                       html("<p>x</p><script>"
                            "function nest(levels) { var o = {}; for (var i = 1; i < levels; ++i)"
                            "  o = {a: o}; return o; }"
                            "function doubled(times) { var o = {x: 1}; for (var i = 0; i < times; ++i)"
                            "  o = {l: o, r: o}; return o; }</script>"));
    DurUDOr::PlatformView view;
    std::vector<std::string> posted;
    view.AddMessageHandler("postMessageListener", DurUDOr::PageMessageKind::TextAndObjects,
                           [&](const std::string& body) { posted.push_back(body); });
    Navigation log;
    track(view, log);
    view.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));

    struct Case {
        const char* what;
        std::string value; // a script expression
        bool delivered;
    };
    // The limits sit between the paired cases: 500 levels arrive and 600 do not; 3 MiB (3 << 20 =
    // 3,145,728 characters) arrives and 5 MiB (5,242,880) does not.
    const Case cases[] = {
        {"members of every kind",
         "({name: 'x', list: [1, 'two', true, null, -0.5, 1e300, [], {}], empty: {}, skipped: undefined, "
         "text: '{[,:]}\" \\\\ \\u0001 \u00e9 \U0001F600', when: new Date(0), inner: {a: {b: [{c: 'd'}]}}})",
         true},
        {"a member held twice is written twice", "(function () { var s = {k: [1, 2]}; return {a: s, b: s}; })()", true},
        {"500 levels", "nest(500)", true},
        {"600 levels", "nest(600)", false},
        {"3 MiB of text", "({t: 'x'.repeat(3 << 20)})", true},
        {"5 MiB of text", "({t: 'x'.repeat(5 << 20)})", false},
        {"20000 levels", "nest(20000)", false},
        {"2^40 copies of one member", "doubled(40)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        // Getting 'posted' back shows that the postMessage call itself returned, even for values
        // that will never be delivered.
        ASSERT_EQ(guitest::runScript(view, "window.webkit.messageHandlers.postMessageListener.postMessage(" + c.value +
                                               "); 'posted'"),
                  "posted");
        // Messages arrive in order: once the probe is in, the message has come or never will.
        view.RunJavascript("window.webkit.messageHandlers.postMessageListener.postMessage('probe')");
        ASSERT_TRUE(guitest::waitUntil([&] { return !posted.empty() && posted.back() == "probe"; }));
        // A refused value leaves only the probe in the list.
        if (!c.delivered) {
            EXPECT_EQ(posted.size(), 1u);
            continue;
        }
        ASSERT_EQ(posted.size(), 2u);
        // The page's members, laid out as indented JSON is; their order is the engine's own after the copy.
        const auto page = guitest::runScript(view, "JSON.stringify(" + c.value + ")");
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(nlohmann::json::parse(posted.front()), nlohmann::json::parse(*page));
        // Re-dumping with ordered_json keeps the delivered member order, so equality proves the
        // text is laid out exactly as two-space dump(2) output.
        EXPECT_EQ(nlohmann::ordered_json::parse(posted.front()).dump(2), posted.front());
    }
}

TEST(PlatformView, DestroyedViewCallsNothingMore)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    bool called = false;
    // Goes with the callback: once it has expired, the engine has finished the request and the callback is gone.
    auto marker = std::make_shared<int>(0);
    const std::weak_ptr<int> request = marker;
    {
        DurUDOr::PlatformView view;
        Navigation log;
        track(view, log);
        view.Load(server.url("/page"));
        ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1; }));
        // The lambda copies marker, so the int stays alive only while the engine still holds this
        // callback.
        view.RunJavascript("'late'", [&called, marker](const std::string&) { called = true; });
        // Dropping the test's own reference leaves the callback as the only owner, so expiry means
        // the callback has been released.
        marker.reset();
    }
    ASSERT_TRUE(guitest::waitUntil([&] { return request.expired(); }));
    // The callback was released without ever being called, even though its script was still
    // pending when the view was destroyed.
    EXPECT_FALSE(called);
}

namespace {

// Answers the next script dialog of the given object name by pressing the button with that text.
void answerDialogLater(const QString& objectName, const QString& buttonText, const QString& typed, QString* title)
{
    // The timer is created on the heap and polls every 50 ms until the dialog appears, because the
    // dialog only opens once the page script runs.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Matches only visible top-level widgets carrying the given object name, which is how
            // the view's dialogs are identified here.
            if (widget->objectName() != objectName || !widget->isVisible())
                continue;
            *title = widget->windowTitle();
            // Text is typed only when non-empty, so an empty typed keeps the prompt's default
            // text.
            if (auto* input = qobject_cast<QInputDialog*>(widget); input && !typed.isEmpty())
                input->setTextValue(typed);
            for (QPushButton* button : widget->findChildren<QPushButton*>()) {
                if (button->text() == buttonText) {
                    // Stopped and scheduled for deletion before the click, so it cannot fire again
                    // while the click is being handled.
                    poll->deleteLater();
                    poll->stop();
                    button->click();
                    return;
                }
            }
        }
    });
    poll->start(50);
}

// A shown widget with a plain page of the host "dialogs.localhost", whose scripts open the dialogs.
struct DialogPage {
    // The server answers for dialogs.localhost, the host the dialog titles are expected to show.
    LoopbackServer server{LoopbackServer::Scheme::Http, {"dialogs.localhost"}};
    DurUDOr::WebWidget widget;

    // Shows the widget and loads the page, returning whether the page was reached; the tests
    // assert on that result before they use the view.
    bool open()
    {
        server.setResponse("GET", "/page", html("<p>x</p>"));
        widget.resize(600, 400);
        widget.show();
        widget.Load(server.url("/page", "dialogs.localhost"));
        return guitest::waitForPage(*widget.GetPlatformView(), server.url("/page", "dialogs.localhost"));
    }
};

} // namespace

TEST(PlatformView, ScriptDialogsBecomeQtDialogsTitledWithTheHost)
{
    DialogPage page;
    ASSERT_TRUE(page.open());
    DurUDOr::WebWidget& widget = page.widget;
    DurUDOr::PlatformView& view = *widget.GetPlatformView();

    struct Case {
        const char* script;
        const char* objectName;
        const char* button;
        const char* typed;
        const char* expected;
    };
    // Cancel gives "false" for confirm and "null" for prompt, while OK without typing gives the
    // default "def".
    const Case cases[] = {
        {"String(confirm('Sure?'))", "scriptConfirm", "Cancel", "", "false"},
        {"String(confirm('Sure?'))", "scriptConfirm", "OK", "", "true"},
        {"String(prompt('Name?', 'def'))", "scriptPrompt", "Cancel", "", "null"},
        {"String(prompt('Name?', 'def'))", "scriptPrompt", "OK", "", "def"},
        {"String(prompt('Name?', 'def'))", "scriptPrompt", "OK", "typed", "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.button);
        QString title;
        // The answerer is armed before the script runs, so it is already polling when the dialog
        // opens.
        answerDialogLater(c.objectName, c.button, c.typed, &title);
        EXPECT_EQ(guitest::runScript(view, c.script), std::optional<std::string>(c.expected));
        EXPECT_EQ(title, QStringLiteral("dialogs.localhost"));
    }

    // An alert does not hold the page up.
    EXPECT_EQ(guitest::runScript(view, "alert('Note'); 'went on'"), std::optional<std::string>("went on"));
    // The alert is left open by the page, so it is found after the script has returned and then
    // closed so that it does not linger.
    QWidget* alert = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "scriptAlert" && w->isVisible())
            alert = w;
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("dialogs.localhost"));
    alert->close();
}

// The view hands the page's dialogs to its owner's callback and gives the page that answer, whenever it comes and
// only once. A refused dialog is answered "no" at once; an answer that comes after the view is gone finds nothing.
TEST(PlatformView, ScriptDialogsReachTheOwnersCallbackAndItsAnswerReachesThePage)
{
    using DurUDOr::ScriptDialog;
    using DurUDOr::ScriptDialogAnswer;
    LoopbackServer server(LoopbackServer::Scheme::Http, {"dialogs.localhost"});
    server.setResponse("GET", "/page", html("<p>x</p>"));
    const std::string url = server.url("/page", "dialogs.localhost");
    auto view = std::make_unique<DurUDOr::PlatformView>();
    std::vector<ScriptDialog> asked;
    std::function<bool(const ScriptDialogAnswer&)> reply;
    // Records each dialog and forwards its answer to whatever reply the current case has
    // installed.
    view->SetScriptDialogCallback([&](const ScriptDialog& dialog, ScriptDialogAnswer answer) {
        asked.push_back(dialog);
        return reply(answer);
    });
    view->Load(url);
    ASSERT_TRUE(guitest::waitForPage(*view, url));

    // now answers inside the callback, later answers 50 ms afterwards from a single-shot timer,
    // refuse returns false without answering, and twice answers two times.
    auto now = [](bool accepted, std::string text) {
        return [=](const ScriptDialogAnswer& answer) {
            answer(accepted, text);
            return true;
        };
    };
    auto later = [](bool accepted, std::string text) {
        return [=](const ScriptDialogAnswer& answer) {
            QTimer::singleShot(50, [=] { answer(accepted, text); });
            return true;
        };
    };
    auto refuse = [](const ScriptDialogAnswer&) { return false; };
    auto twice = [](const ScriptDialogAnswer& answer) {
        answer(true, "first");
        answer(false, "second");
        return true;
    };
    struct Case {
        const char* script;
        std::function<bool(const ScriptDialogAnswer&)> reply;
        const char* expected;
        ScriptDialog::Kind kind;
        const char* message;
        const char* defaultText;
    };
    // A refused confirm reads "false" and a refused prompt "null"; a declined prompt gives "null"
    // even with text; in the twice case the first answer, "true", wins; an alert goes on whatever
    // the answer.
    const Case cases[] = {
        {"String(confirm('Sure?'))", now(true, ""), "true", ScriptDialog::Kind::Confirm, "Sure?", ""},
        {"String(confirm('Sure?'))", later(false, ""), "false", ScriptDialog::Kind::Confirm, "Sure?", ""},
        {"String(confirm('Sure?'))", later(true, ""), "true", ScriptDialog::Kind::Confirm, "Sure?", ""},
        {"String(prompt('Name?', 'def'))", later(true, "typed \u00e9"), "typed \u00e9", ScriptDialog::Kind::Prompt,
         "Name?", "def"},
        {"String(prompt('Name?', 'def'))", now(false, "ignored"), "null", ScriptDialog::Kind::Prompt, "Name?", "def"},
        {"String(prompt('Name?'))", now(true, ""), "", ScriptDialog::Kind::Prompt, "Name?", ""},
        {"String(confirm('Sure?'))", refuse, "false", ScriptDialog::Kind::Confirm, "Sure?", ""},
        {"String(prompt('Name?', 'def'))", refuse, "null", ScriptDialog::Kind::Prompt, "Name?", "def"},
        {"String(confirm('Twice?'))", twice, "true", ScriptDialog::Kind::Confirm, "Twice?", ""},
        {"alert('Note'); 'went on'", refuse, "went on", ScriptDialog::Kind::Alert, "Note", ""},
        {"alert('Note'); 'went on'", later(false, ""), "went on", ScriptDialog::Kind::Alert, "Note", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        asked.clear();
        reply = c.reply;
        EXPECT_EQ(guitest::runScript(*view, c.script), std::optional<std::string>(c.expected));
        // Exactly one callback per dialog, with its kind, message, default text and page URL.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, c.kind);
        EXPECT_EQ(asked[0].message, c.message);
        EXPECT_EQ(asked[0].defaultText, c.defaultText);
        EXPECT_EQ(asked[0].pageURL, url);
    }

    // The view's end closes the dialog still waiting; the answer kept past it does nothing.
    ScriptDialogAnswer kept;
    reply = [&](const ScriptDialogAnswer& answer) {
        kept = answer;
        return true;
    };
    view->RunJavascript("confirm('Left open?')");
    ASSERT_TRUE(guitest::waitUntil([&] { return bool(kept); }));
    view.reset();
    kept(true, "");
}

TEST(PlatformView, LinkForANewWindowAlsoOpensInTheBrowser)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    const std::string target = server.url("/target");
    // The link fills the whole viewport, so a click at the widget's centre always lands on it.
    server.setResponse("GET", "/page",
                       html("<style>body{margin:0}a{display:block;width:100vw;height:100vh}</style>"
                            "<a id='l' target='_blank' href='" +
                            target + "'>link</a>"));
    server.setResponse("GET", "/target", html("<p>target</p>"));
    guitest::UrlRecorder recorder({"http"});
    {
        DurUDOr::WebWidget widget;
        widget.resize(400, 300);
        widget.show();
        widget.Load(server.url("/page"));
        ASSERT_TRUE(guitest::waitForPage(*widget.GetPlatformView(), server.url("/page")));
        ASSERT_TRUE(guitest::waitUntil([&] { return widget.isVisible(); }));
        // Clicks are repeated until the recorder receives a URL, since the first clicks may arrive
        // before the page takes input.
        ASSERT_TRUE(guitest::xClickUntil(widget.mapToGlobal(QPoint(200, 150)), [&] { return !recorder.urls.empty(); }));
        EXPECT_EQ(recorder.urls.front().toString().toStdString(), target);
        // The view itself stays where it was.
        EXPECT_EQ(widget.GetURL(), server.url("/page"));
    }
}

// Only web addresses the user clicked leave for the browser. file:, a custom scheme and the page's own scripted click
// open nothing; a refused scheme is reported.
TEST(PlatformView, NewWindowLinksOpenOnlyWebAddressesTheUserClicked)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    const std::string target = server.url("/target");
    const std::string scripted = server.url("/scripted");
    // Four 100-pixel blocks: the file link at 0 to 100, the custom scheme at 100 to 200, the web
    // link at 200 to 300 and the ready div at 300 to 400; the zero-height link is clicked by the
    // page's own script as it loads.
    server.setResponse("GET", "/page",
                       html("<style>body{margin:0}a,div{display:block;width:100vw;height:100px}</style>"
                            "<a target='_blank' href='file:///etc/hostname'>file</a>"
                            "<a target='_blank' href='kivotest-scheme:open?x=1'>custom</a>"
                            "<a target='_blank' href='" +
                            target +
                            "'>web</a>"
                            "<div onmousedown='window.ready = true'>ready?</div>"
                            "<a id='s' target='_blank' href='" +
                            scripted +
                            "' style='height:0'></a>"
                            "<script>document.getElementById('s').click()</script>"));
    server.setResponse("GET", "/target", html("<p>target</p>"));
    server.setResponse("GET", "/scripted", html("<p>scripted</p>"));
    // Records all four schemes, so a link opened through any of them would show up.
    guitest::UrlRecorder recorder({"http", "https", "file", "kivotest-scheme"});
    std::vector<std::string> refused;
    // Collects the text of each refusal; it is reset at the end of the test because the lambda
    // holds the local vector.
    DurUDOr::SetLinkRefusedReporter([&refused](const std::string& text) { refused.push_back(text); });
    {
        DurUDOr::WebWidget widget;
        widget.resize(400, 400);
        widget.show();
        DurUDOr::PlatformView& view = *widget.GetPlatformView();
        widget.Load(server.url("/page"));
        ASSERT_TRUE(guitest::waitForPage(view, server.url("/page")));
        ASSERT_TRUE(guitest::waitUntil([&] { return widget.isVisible(); }));
        // Clicks reach the page once it has seen one.
        bool ready = false;
        // Up to 30 clicks on the div, at y 350, until its mousedown has set window.ready.
        for (int attempt = 0; attempt < 30 && !ready; ++attempt) {
            ASSERT_TRUE(guitest::xClick(widget.mapToGlobal(QPoint(200, 350))));
            ready = guitest::runScript(view, "String(window.ready === true)") == std::optional<std::string>("true");
        }
        ASSERT_TRUE(ready);

        // The engine itself may stop a file: link from a web page; whoever stops it, nothing opens. The clicks
        // are handled in order, so once the web address has opened the others have had their turn.
        ASSERT_TRUE(guitest::xClick(widget.mapToGlobal(QPoint(200, 50))));
        // The three clicks land at y 50, 150 and 250, the centres of the file, custom and web
        // links.
        ASSERT_TRUE(guitest::xClick(widget.mapToGlobal(QPoint(200, 150))));
        ASSERT_TRUE(guitest::xClick(widget.mapToGlobal(QPoint(200, 250))));
        ASSERT_TRUE(guitest::waitUntil([&] { return !recorder.urls.empty(); }));

        std::string opened;
        for (const QUrl& url : recorder.urls)
            opened += url.toString().toStdString() + "\n";
        // Only the web link opened; the list of everything opened is printed if this fails.
        ASSERT_EQ(recorder.urls.size(), 1u) << opened;
        EXPECT_EQ(recorder.urls.front().toString().toStdString(), target);
        std::string reports;
        for (const std::string& text : refused)
            reports += text + "\n";
        // A refused scheme is reported as the quoted URL followed by the reason.
        EXPECT_NE(reports.find("\"kivotest-scheme:open?x=1\": only http and https"), std::string::npos) << reports;
        // The page's scripted click is neither opened nor reported.
        EXPECT_EQ(reports.find(scripted), std::string::npos) << reports;
        EXPECT_EQ(widget.GetURL(), server.url("/page"));
    }
    DurUDOr::SetLinkRefusedReporter(nullptr);
}

// Alerts, confirmations and prompts show the page's text as it is: markup stays text and links stay dead.
TEST(PlatformView, ScriptDialogsShowPageMarkupAsText)
{
    DialogPage page;
    ASSERT_TRUE(page.open());
    DurUDOr::WebWidget& widget = page.widget;
    DurUDOr::PlatformView& view = *widget.GetPlatformView();

    // Markup with a link and bold text; the dialog's label must show this string unchanged.
    const QString markup = QStringLiteral("<a href=\"file:///etc/passwd\">open</a> <b>bold</b>");
    struct Case {
        const char* call;
        const char* objectName;
        const char* button;
    };
    const Case cases[] = {
        {"alert", "scriptAlert", "OK"},
        {"confirm", "scriptConfirm", "Cancel"},
        {"prompt", "scriptPrompt", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Set by the poll once it finds a label whose text is exactly the markup, and waited on
        // after the script returns.
        std::optional<Qt::TextFormat> format;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            for (QWidget* dialog : QApplication::topLevelWidgets()) {
                if (dialog->objectName() != QLatin1String(c.objectName) || !dialog->isVisible())
                    continue;
                // Matches the label whose text is the unchanged markup string.
                for (QLabel* label : dialog->findChildren<QLabel*>())
                    if (label->text() == markup)
                        format = label->textFormat();
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    if (button->text() == QLatin1String(c.button)) {
                        poll.stop();
                        button->click();
                        return;
                    }
                }
            }
        });
        poll.start(50);
        // json dump turns the markup into a quoted script string literal, escaping its double
        // quotes.
        guitest::runScript(view, std::string(c.call) + "(" + nlohmann::json(markup.toStdString()).dump() + "); 'ok'");
        ASSERT_TRUE(guitest::waitUntil([&] { return format.has_value(); }));
        // PlainText means the tags are shown as characters and the link cannot be followed.
        EXPECT_EQ(*format, Qt::PlainText);
    }
}

TEST(PlatformView, ZoomAndDeveloperExtrasAndUserAgent)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    DurUDOr::PlatformView view;
    // Debug extras and a 1.5 zoom are set before the load; only the user agent is checked, and
    // debug is turned off again at the end.
    view.EnableDebug(true);
    view.SetPageZoom(1.5);
    view.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/page")));
    std::string agent;
    // Takes the User-Agent of the last /page request the server recorded.
    for (const auto& request : server.requests())
        if (request.path == "/page")
            agent = request.header("User-Agent");
    EXPECT_NE(agent.find("KivoCloudClient/1.0 Zelpin+/1.0"), std::string::npos) << agent;
    // The client token must come at the very end of the agent string, not merely somewhere inside
    // it.
    EXPECT_EQ(agent.substr(agent.size() - std::string("KivoCloudClient/1.0 Zelpin+/1.0").size()),
              "KivoCloudClient/1.0 Zelpin+/1.0");
    view.EnableDebug(false);
}

TEST(PlatformView, PageSignedByTheExtraCALoadsAndOthersStillFail)
{
    LoopbackServer trusted(LoopbackServer::Scheme::Https, {"trusted.localhost"});
    trusted.setResponse("GET", "/page", html("<p id='p'>secure</p>"));
    // Both variables are unset for the whole test, so each block's own setting is the only CA
    // bundle in effect.
    testsupport::ScopedEnv noSslFile("SSL_CERT_FILE", std::nullopt);
    testsupport::ScopedEnv noCurlBundle("CURL_CA_BUNDLE", std::nullopt);
    {
        // Points CURL_CA_BUNDLE at the trusted server's CA for this block alone.
        testsupport::ScopedEnv ca("CURL_CA_BUNDLE", trusted.caPath());
        DurUDOr::PlatformView view;
        Navigation log;
        track(view, log);
        view.Load(trusted.url("/page", "trusted.localhost"));
        // Waits for either outcome, so a failure is reported with its description rather than as a
        // timeout.
        ASSERT_TRUE(guitest::waitUntil([&] { return log.finished == 1 || !log.failures.empty(); }));
        EXPECT_TRUE(log.failures.empty()) << log.failures.front();
        EXPECT_EQ(guitest::runScript(view, "document.getElementById('p').textContent"),
                  std::optional<std::string>("secure"));
    }

    // A bundle holding some other CA does not make the server's certificate trusted.
    testsupport::TempDir otherDir;
    const devcloud::TlsFiles other = devcloud::ensureTlsFiles(otherDir.path(), {"localhost"}, {"127.0.0.1"});
    LoopbackServer untrusted(LoopbackServer::Scheme::Https, {"untrusted.localhost"});
    untrusted.setResponse("GET", "/page", html("<p>should not show</p>"));
    // Each variable is tried alone with the unrelated CA; neither may make the page load.
    for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        SCOPED_TRACE(variable);
        testsupport::ScopedEnv ca(variable, other.caCert);
        DurUDOr::WebWidget widget;
        widget.resize(500, 300);
        widget.show();
        widget.Load(untrusted.url("/page", "untrusted.localhost"));
        auto label = [&]() -> QWidget* { return widget.findChild<QWidget*>("webInfoLabel"); };
        // The failure shows as a visible info label in the widget while the web container stays
        // hidden.
        ASSERT_TRUE(guitest::waitUntil([&] { return label() && label()->isVisible(); }));
        EXPECT_FALSE(widget.findChild<QWidget*>("webContainer")->isVisible());
    }
}
