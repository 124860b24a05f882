/*
 * Exercises WebDialog and WebWidget end to end: each test serves pages from a LoopbackServer,
 * loads them in the dialog's PlatformView, drives the page with JavaScript and polls with
 * guitest::waitUntil until the expected effect shows. Answers come back either as JSON text that
 * runScript reads from window.results, or through OrraPostMessageHandler callbacks that append to
 * vectors the test then compares. SelectionDialog and select() give the later tests one way to
 * post a selection and see it arrive. That arrival is the probe showing the channels still work
 * after oversized or foreign messages.
 */
#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebDialog.h"
#include "DurUDOr/WebWidget.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/LoopbackServer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;

namespace {

// Appends the HTML content type after any caller headers, so a test's own headers, such as the
// error-code header, come first. The status is always 200.
CannedResponse html(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return CannedResponse{200, headers, body};
}

// A hosted page that asks the application a few questions through the injected bridge and shows the answers.
const char* const kBridgePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bridge sample</title>
<style>body{font-family:sans-serif;margin:16px} p{margin:4px 0} .e{color:#a00}</style></head>
<body><h3>Editor bridge</h3><div id="out"></div>
<script>
window.results = {};
function show(key, value, failed) {
  results[key] = value;
  var p = document.createElement('p');
  p.id = key;
  if (failed) p.className = 'e';
  p.textContent = key + ': ' + JSON.stringify(value);
  document.getElementById('out').appendChild(p);
}
function ask(key, promise) {
  promise.then(function (v) { show(key, v); },
               function (e) { show(key, {code: e.code, message: e.message}, true); });
}
function start() {
  if (window.started) return;
  window.started = true;
  var w = window.__kivo_callwrapper__;
  ask('GetAppName', w.getAppName());
  ask('GetVersionString', w.getVersionString());
  ask('GetVersion', w.getVersion());
  ask('GetAppInfo', w.getAppInfo());
  ask('IsModal', w.isModal());
  ask('Foo', w.call('Foo'));
}
if (window.__kivo_callwrapper__ && window.__kivo_callwrapper__.getVersion) start();
else window.addEventListener('kivoeditorready', start);
</script></body></html>)";

// Parses with exceptions disabled, so an empty script result or malformed text yields a non-object
// value instead of throwing inside a polling loop.
nlohmann::json results(DurUDOr::PlatformView& view)
{
    const auto text = guitest::runScript(view, "JSON.stringify(window.results || {})");
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

// With kBridgePage and a count of 6, this becomes true once each of the six ask() calls has
// settled, whether its promise resolved or was rejected.
bool waitForResults(DurUDOr::PlatformView& view, size_t count)
{
    return guitest::waitUntil([&] { return results(view).size() >= count; });
}

} // namespace

TEST(WebDialog, PageReachesTheDialogsEditorThroughTheInjectedScripts)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/bridge", html(kBridgePage));
    QWidget parent;
    parent.resize(700, 500);
    parent.show();
    WebDialog dialog(&parent, server.url("/bridge"));
    dialog.setAddressBarVisible(true);
    dialog.setButtonBoxVisible(true);
    dialog.Reveal();
    DurUDOr::PlatformView& view = *dialog.getWebWidget()->GetPlatformView();
    // The page's start() runs either at once, if the wrapper is already present, or on the ready
    // event; either way all six keys must appear.
    ASSERT_TRUE(waitForResults(view, 6));
    // KIVO_DURUDOR_SCREENSHOT=<file.png> keeps a picture of the answered page (needs ImageMagick's import).
    if (const char* shot = std::getenv("KIVO_DURUDOR_SCREENSHOT")) {
        // Pumps events first so the answers are painted before the root window is captured.
        guitest::pump(500);
        QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(shot)});
    }

    const nlohmann::json answers = results(view);
    EXPECT_EQ(answers["GetAppName"], "kivoSSO.app");
    EXPECT_EQ(answers["GetVersionString"], "1.1.0");
    EXPECT_EQ(answers["GetVersion"], (nlohmann::json{{"major", 1}, {"minor", 1}, {"build", 0}}));
    // GetAppInfo is rejected here, so its stored value is the {code, message} object that show()
    // records for failures.
    EXPECT_EQ(answers["GetAppInfo"]["code"], -1);
    EXPECT_EQ(answers["GetAppInfo"]["message"],
              "Unsupported method virtual VEDE::Error VEDE::Editor::appInfo(VEDE::AppInfo *) "
              "DurUDOr/Private/Source/VEDE 26");
    EXPECT_EQ(answers["IsModal"], true);
    // A call name the bridge does not know is rejected the same way, with code -1 and the name in
    // the message.
    EXPECT_EQ(answers["Foo"], (nlohmann::json{{"code", -1}, {"message", "Unsupported Call: Foo"}}));

    // The page resizes and then closes the dialog, which counts as accepting it.
    view.RunJavascript("__kivo_callwrapper__.resizeWindow(640, 480)");
    // Polls because the resize reaches the dialog asynchronously through the bridge.
    EXPECT_TRUE(guitest::waitUntil([&] { return dialog.size() == QSize(640, 480); }));
    int finished = -1;
    // Connected before closeWindow runs so the signal cannot be missed. The value -1 means it has
    // not fired, since neither Accepted nor Rejected is negative.
    QObject::connect(&dialog, &QDialog::finished, [&](int result) { finished = result; });
    view.RunJavascript("__kivo_callwrapper__.closeWindow()");
    ASSERT_TRUE(guitest::waitUntil([&] { return finished != -1; }));
    EXPECT_EQ(finished, QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(WebDialog, WidgetWithoutEditorAnswersWithTheDefaults)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/bridge", html(kBridgePage));
    DurUDOr::WebWidget widget;
    // Added before Load so the injected scripts apply to the bridge page, even though no dialog or
    // editor stands behind this widget.
    for (const char* name : {"durudor_vede_common.js", "durudor_vede_applewebkit.js", "durudor_vede_cppcallwrapper.js"})
        widget.AddJavascriptFileToInject(guitest::resourcesDir() + "/" + name);
    widget.Load(server.url("/bridge"));
    DurUDOr::PlatformView& view = *widget.GetPlatformView();
    ASSERT_TRUE(waitForResults(view, 6));
    const nlohmann::json answers = results(view);
    // Unlike the dialog, the bare widget resolves GetAppInfo instead of rejecting it, and reports
    // itself as not modal.
    EXPECT_EQ(answers["GetVersion"], (nlohmann::json{{"major", 1}, {"minor", 0}, {"build", 0}}));
    EXPECT_EQ(answers["GetAppName"], "DurUDOr");
    EXPECT_EQ(answers["GetAppInfo"], (nlohmann::json{{"language", "en-US"}, {"customerID", "employEE"}}));
    EXPECT_EQ(answers["IsModal"], false);
}

TEST(WebDialog, SelectionMessagesBecomeAssets)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/app", html("<p>assets</p>"));
    WebDialog dialog(nullptr, server.url("/app"));
    // Each delivered message becomes one entry in selections, so the two posts below can be
    // checked separately.
    auto handler = std::make_shared<OrraPostMessageHandler>();
    std::vector<std::vector<Asset>> selections;
    handler->setOnSetSelectionCallback([&](const std::vector<Asset>& assets) { selections.push_back(assets); });
    dialog.setOrraPostMessageHandler(handler);
    dialog.show();
    DurUDOr::PlatformView& view = *dialog.getWebWidget()->GetPlatformView();
    // Posts run only once the view is at the expected URL, so they go to the loaded page.
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/app")));

    view.RunJavascript("window.webkit.messageHandlers.postMessageListener.postMessage({name: 'setSelection',"
                       "  value: [{id: 'n1', path: '/one'}, {id: 'n2', path: '/two'}, {id: 'n3'}]})");
    ASSERT_TRUE(guitest::waitUntil([&] { return selections.size() == 1; }));
    // The third asset has no path and only two arrive, so an asset without a path is dropped from
    // the selection.
    ASSERT_EQ(selections[0].size(), 2u);
    EXPECT_EQ(selections[0][0].id, "n1");
    EXPECT_EQ(selections[0][0].path, "/one");
    EXPECT_EQ(selections[0][1].id, "n2");
    EXPECT_EQ(selections[0][1].path, "/two");

    // The same message through the bridge call, carrying the wrapper itself.
    view.RunJavascript("window.__kivo_callwrapper__.postMessage({__application: 'zovazized_appconnector',"
                       "  message: {name: 'setSelection', value: [{id: 'n4', path: '/four'}]}})"
                       ".then(function (v) { window.posted = v; })");
    // The envelope names the application and nests the message, yet it still yields its own
    // separate selection entry.
    ASSERT_TRUE(guitest::waitUntil([&] { return selections.size() == 2; }));
    ASSERT_EQ(selections[1].size(), 1u);
    EXPECT_EQ(selections[1][0].id, "n4");
    // The bridge promise resolves with null, which String() turns into the text "null"; polling
    // covers the asynchronous resolve.
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::runScript(view, "String(window.posted)") == "null"; }));
}

TEST(WebDialog, ErrorCodeHeaderCountsOnlyForTheDialogsOwnUrl)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    // Both pages carry the error-code header with different codes, so the reported code shows
    // which load counted.
    server.setResponse("GET", "/app", html("<p>app</p>", {{"kivocloud-api-code", "E401"}}));
    server.setResponse("GET", "/other", html("<p>other</p>", {{"kivocloud-api-code", "E500"}}));
    WebDialog dialog(nullptr, server.url("/app"));
    std::vector<std::string> codes;
    dialog.setKCCErrorHandler([&](const std::string& code) { codes.push_back(code); });
    std::vector<std::string> urls;
    QObject::connect(&dialog, &WebDialog::onURLChanged, [&](const std::string& url) { urls.push_back(url); });
    dialog.setAddressBarVisible(true);
    dialog.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return !codes.empty(); }));
    // Only the code from the dialog's own URL is reported after the first load.
    EXPECT_EQ(codes, std::vector<std::string>{"E401"});

    auto* addressBar = dialog.findChild<QLineEdit*>("addressBar");
    ASSERT_TRUE(addressBar->isVisible());
    EXPECT_TRUE(guitest::waitUntil([&] { return addressBar->text().toStdString() == server.url("/app"); }));
    addressBar->setText(QString::fromStdString(server.url("/other")));
    // Emitting returnPressed navigates from the address bar without calling dialog.load, so /other
    // is not the dialog's own URL.
    Q_EMIT addressBar->returnPressed();
    ASSERT_TRUE(guitest::waitUntil([&] { return !urls.empty() && urls.back() == server.url("/other"); }));
    ASSERT_TRUE(guitest::waitForPage(*dialog.getWebWidget()->GetPlatformView(), server.url("/other")));
    // Lets any late callback arrive before checking that E500 was not reported for this
    // navigation.
    ASSERT_TRUE(guitest::settle(*dialog.getWebWidget()->GetPlatformView()));
    EXPECT_EQ(codes, std::vector<std::string>{"E401"});

    // Loading /other through the dialog makes it the dialog's own URL, so its header now counts.
    dialog.load(server.url("/other"));
    EXPECT_TRUE(guitest::waitUntil([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes.back(), "E500");
}

TEST(WebDialog, ButtonsAndEscape)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/app", html("<p>app</p>"));
    WebDialog dialog(nullptr, server.url("/app"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    dialog.show();
    // Both the button box and the address bar start hidden after show().
    EXPECT_FALSE(buttons->isVisible());
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("addressBar")->isVisible());
    dialog.setButtonBoxVisible(true);
    EXPECT_TRUE(buttons->isVisible());
    // Only the Ok button is toggled. It is enabled again before Cancel is clicked.
    dialog.enableAcceptButton(false);
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    dialog.enableAcceptButton(true);
    buttons->button(QDialogButtonBox::Cancel)->click();
    // Cancel closes the dialog as rejected; it is shown again below to test Escape from inside the
    // page.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.show();
    DurUDOr::PlatformView& view = *dialog.getWebWidget()->GetPlatformView();
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/app")));
    // Clicks in the web view through the X server until the page reports focus, so the Escape key
    // reaches the page.
    ASSERT_TRUE(guitest::xClickUntil(dialog.getWebWidget()->mapToGlobal(QPoint(50, 50)),
                                     [&] { return guitest::pageFocused(view); }));
    ASSERT_TRUE(guitest::xKey("Escape"));
    // Escape typed in the page must still close the dialog as rejected; the wait has an explicit
    // 5000 timeout.
    EXPECT_TRUE(guitest::waitUntil([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

namespace {

// A dialog on a page of `server`, with its selections recorded.
struct SelectionDialog {
    // Flattens every selection's ids into one list, so tests compare the whole sequence in order.
    // The callback captures this, so the struct must stay at one address while the dialog can
    // deliver messages.
    explicit SelectionDialog(const std::string& url) : dialog(nullptr, url)
    {
        handler->setOnSetSelectionCallback([this](const std::vector<Asset>& assets) {
            for (const Asset& asset : assets)
                ids.push_back(asset.id);
        });
        dialog.setOrraPostMessageHandler(handler);
        dialog.show();
    }
    DurUDOr::PlatformView& view() { return *dialog.getWebWidget()->GetPlatformView(); }

    WebDialog dialog;
    std::shared_ptr<OrraPostMessageHandler> handler = std::make_shared<OrraPostMessageHandler>();
    std::vector<std::string> ids;
};

// The trailing 'sent' makes the script's value a string, so runScript can confirm that the post
// statement ran. ID is a placeholder replaced by select().
const char* const kSelect = "window.webkit.messageHandlers.postMessageListener.postMessage("
                            "{name: 'setSelection', value: [{id: ID, path: '/p'}]}); 'sent'";

// Replaces the first ID with the quoted id; for example, select("main") posts [{id: 'main', path:
// '/p'}]. The id is inserted unescaped, so it must not contain a quote.
std::string select(const std::string& id)
{
    std::string script = kSelect;
    return script.replace(script.find("ID"), 2, "'" + id + "'");
}

} // namespace

TEST(WebDialog, DeepOrOversizeMessagesOnBothChannelsLeaveTheAppAlive)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/app", html("<p>app</p>"));
    SelectionDialog page(server.url("/app"));
    ASSERT_TRUE(guitest::waitForPage(page.view(), server.url("/app")));
    // Waits until the bridge wrapper's getAppName exists, so the bridge scripts are in place
    // before any post.
    ASSERT_TRUE(guitest::waitUntil([&] {
        return guitest::runScript(page.view(), "typeof window.__kivo_callwrapper__.getAppName") == "function";
    }));

    // Each is posted on its own, so that one the engine itself refuses cannot keep the others from being sent.
    const char* const posts[] = {
        // Text: 200000 nested brackets, once for the selection channel and once as the params of a bridge call.
        "var deep = '['.repeat(200000) + ']'.repeat(200000);"
        "window.webkit.messageHandlers.postMessageListener.postMessage(deep)",
        "window.webkit.messageHandlers.kivoEditorConnector.postMessage('{\"__application\":\"vede_call_wrapper\","
        "\"promiseID\":\"1\",\"callName\":\"PostMessage\",\"params\":' + deep + '}')",
        // An object far deeper than the limit (much deeper ones take the engine's own page process down).
        "var o = {}; var p = o; for (var i = 0; i < 2000; ++i) { p.a = {}; p = p.a; }"
        "window.webkit.messageHandlers.postMessageListener.postMessage(o)",
        // Small messages whose JSON is not: 20000 levels (a line of 40000 blanks at the bottom, once indented), and
        // one member held 2^40 times.
        "var o = {}; for (var i = 0; i < 20000; ++i) o = {a: o};"
        "window.webkit.messageHandlers.postMessageListener.postMessage(o)",
        "var d = {x: 1}; for (var i = 0; i < 40; ++i) d = {l: d, r: d};"
        "window.webkit.messageHandlers.postMessageListener.postMessage(d)",
        // Past the size limit, on both channels.
        "var big = '\"' + 'x'.repeat(5 << 20) + '\"';"
        "window.webkit.messageHandlers.postMessageListener.postMessage(big)",
        "window.webkit.messageHandlers.kivoEditorConnector.postMessage('{\"__application\":\"vede_call_wrapper\","
        "\"promiseID\":\"2\",\"callName\":\"PostMessage\",\"params\":' + big + '}')",
        "window.webkit.messageHandlers.postMessageListener.postMessage({name: 'setSelection', "
        "value: [{id: 'x'.repeat(5 << 20), path: '/big'}]})",
    };
    // After each, the channels still work and nothing of the refused message arrived.
    std::vector<std::string> probes;
    for (const char* post : posts) {
        SCOPED_TRACE(post);
        // The try block makes the script's value "posted" even when the engine throws on the post,
        // so only the posts themselves are tested.
        EXPECT_EQ(guitest::runScript(page.view(), std::string("try { ") + post + " } catch (e) {} 'posted'"), "posted");
        // Probes are numbered by position; after the third post, ids must be exactly probe-0,
        // probe-1, probe-2. Any id from a refused message, or a lost probe, breaks the equality.
        probes.push_back("probe-" + std::to_string(probes.size()));
        page.view().RunJavascript(select(probes.back()));
        ASSERT_TRUE(guitest::waitUntil([&] { return page.ids.size() >= probes.size(); }));
        EXPECT_EQ(page.ids, probes);
    }
    // A final bridge round trip shows the application still answers after every refused message.
    page.view().RunJavascript("__kivo_callwrapper__.getAppName().then(function (v) { window.alive = v; })");
    EXPECT_TRUE(
        guitest::waitUntil([&] { return guitest::runScript(page.view(), "String(window.alive)") == "kivoSSO.app"; }));
    EXPECT_TRUE(page.dialog.isVisible());
}

TEST(WebDialog, BridgeMessagesCountOnlyFromTheMainFrameOfTheLoadedOrigin)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    // The page is on 127.0.0.1; "localhost" on the same port is another origin.
    const std::string foreignFrame = server.url("/frame", "localhost");
    // The app page embeds a frame from the other origin and sets frameDone when that frame posts
    // frame-done to its parent.
    server.setResponse("GET", "/app",
                       html("<p>app</p><iframe src=\"" + foreignFrame +
                            "\"></iframe><script>"
                            "window.addEventListener('message', function (e) {"
                            "  if (e.data === 'frame-done') window.frameDone = true; });</script>"));
    // The frame tries every path: a bridge PostMessage carrying a selection, a bridge CloseWindow,
    // a direct selection post and one wrapped in a made-up envelope. After all of these, it tells
    // its parent it is done.
    server.setResponse("GET", "/frame", html(R"(<p>frame</p><script>
var h = window.webkit.messageHandlers;
var selection = {__application: 'zovazized_appconnector',
                 message: {name: 'setSelection', value: [{id: 'frame-call', path: '/f'}]}};
h.kivoEditorConnector.postMessage(JSON.stringify({__application: 'vede_call_wrapper', promiseID: 'f1',
                                                  callName: 'PostMessage', params: selection}));
h.kivoEditorConnector.postMessage(JSON.stringify({__application: 'vede_call_wrapper', promiseID: 'f2',
                                                  callName: 'CloseWindow'}));
h.postMessageListener.postMessage({name: 'setSelection', value: [{id: 'frame-post', path: '/f'}]});
// A guessed envelope is no better.
h.postMessageListener.postMessage(['0123456789abcdef0123456789abcdef',
                                   {name: 'setSelection', value: [{id: 'frame-forged', path: '/f'}]}]);
parent.postMessage('frame-done', '*');
</script>)"));
    server.setResponse("GET", "/foreign", html("<p>foreign</p>"));
    SelectionDialog page(server.url("/app"));
    ASSERT_TRUE(guitest::waitForPage(page.view(), server.url("/app")));
    // frameDone shows the frame script ran to its end, so all its posts were sent before the main
    // frame posts.
    ASSERT_TRUE(
        guitest::waitUntil([&] { return guitest::runScript(page.view(), "String(window.frameDone)") == "true"; }));

    // The main frame itself is heard; messages travel in order, so the frame's would have come first.
    page.view().RunJavascript(select("main"));
    ASSERT_TRUE(guitest::waitUntil([&] { return !page.ids.empty(); }));
    EXPECT_EQ(page.ids, std::vector<std::string>{"main"});
    EXPECT_TRUE(page.dialog.isVisible()) << "the frame's CloseWindow was refused";

    // The main frame, once on another origin, gets the page scripts but is not heard.
    page.view().RunJavascript("location.href = '" + server.url("/foreign", "localhost") + "'");
    ASSERT_TRUE(guitest::waitForPage(page.view(), server.url("/foreign", "localhost")));
    // These refused posts are checked only at the end: if they were heard, ids would not be
    // exactly main and back.
    ASSERT_EQ(guitest::runScript(page.view(), select("foreign")), "sent");
    // The foreign origin's closeWindow must not close the dialog; the final isVisible check
    // confirms it.
    ASSERT_EQ(guitest::runScript(page.view(), "__kivo_callwrapper__.closeWindow(); 'called'"), "called");
    // Back on the loaded origin it is heard again.
    page.view().RunJavascript("location.href = '" + server.url("/app") + "'");
    ASSERT_TRUE(guitest::waitForPage(page.view(), server.url("/app")));
    // Waits for the reloaded frame too, so its refused posts are also sent before the back probe.
    ASSERT_TRUE(
        guitest::waitUntil([&] { return guitest::runScript(page.view(), "String(window.frameDone)") == "true"; }));
    page.view().RunJavascript(select("back"));
    ASSERT_TRUE(guitest::waitUntil([&] { return page.ids.size() == 2; }));
    EXPECT_EQ(page.ids, (std::vector<std::string>{"main", "back"}));
    EXPECT_TRUE(page.dialog.isVisible());
}

TEST(WebDialog, OneScriptDialogAtATime)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/app", html("<p>app</p>"));
    WebDialog dialog(nullptr, server.url("/app"));
    dialog.show();
    DurUDOr::PlatformView& view = *dialog.getWebWidget()->GetPlatformView();
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/app")));
    // Script dialogs are recognized as visible top-level widgets whose object name starts with
    // "script".
    auto shownBoxes = [] {
        std::vector<QWidget*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->objectName().startsWith("script"))
                boxes.push_back(widget);
        }
        return boxes;
    };

    // A page calling alert() in a loop gets one box; a confirm() meanwhile is answered "no" at once.
    ASSERT_EQ(guitest::runScript(view, "for (var i = 0; i < 50; ++i) alert('alert ' + i);"
                                       "String(confirm('sure?')) + ' ' + String(prompt('name?'))"),
              "false null");
    // Exactly one box means the other 49 alerts did not each open one.
    ASSERT_EQ(shownBoxes().size(), 1u);
    QWidget* first = shownBoxes().front();
    EXPECT_EQ(first->objectName(), "scriptAlert");
    auto* box = qobject_cast<QMessageBox*>(first);
    ASSERT_NE(box, nullptr);
    // The box shown belongs to the first alert, not a later one.
    EXPECT_EQ(box->text(), "alert 0");

    // Once it is closed the next dialog shows.
    first->close();
    // No box remains after closing, so none of the suppressed alerts was waiting behind it.
    ASSERT_TRUE(guitest::waitUntil([&] { return shownBoxes().empty(); }));
    view.RunJavascript("alert('next')");
    // A new alert opens a box again, so the limit applies only while a box is shown.
    ASSERT_TRUE(guitest::waitUntil([&] { return shownBoxes().size() == 1; }));
    shownBoxes().front()->close();
}
