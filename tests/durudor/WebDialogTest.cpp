#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebDialog.h"
#include "DurUDOr/WebWidget.h"
#include "tests/durudor/GuiTest.h"
#include "tests/support/LoopbackServer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;

namespace {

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

nlohmann::json results(DurUDOr::PlatformView& view)
{
    const auto text = guitest::runScript(view, "JSON.stringify(window.results || {})");
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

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
    ASSERT_TRUE(waitForResults(view, 6));
    // KIVO_DURUDOR_SCREENSHOT=<file.png> keeps a picture of the answered page (needs ImageMagick's import).
    if (const char* shot = std::getenv("KIVO_DURUDOR_SCREENSHOT")) {
        guitest::pump(500);
        QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(shot)});
    }

    const nlohmann::json answers = results(view);
    EXPECT_EQ(answers["GetAppName"], "kivoSSO.app");
    EXPECT_EQ(answers["GetVersionString"], "1.1.0");
    EXPECT_EQ(answers["GetVersion"], (nlohmann::json{{"major", 1}, {"minor", 1}, {"build", 0}}));
    EXPECT_EQ(answers["GetAppInfo"]["code"], -1);
    EXPECT_EQ(answers["GetAppInfo"]["message"],
              "Unsupported method virtual VEDE::Error VEDE::Editor::appInfo(VEDE::AppInfo *) "
              "DurUDOr/Private/Source/VEDE 26");
    EXPECT_EQ(answers["IsModal"], true);
    EXPECT_EQ(answers["Foo"], (nlohmann::json{{"code", -1}, {"message", "Unsupported Call: Foo"}}));

    // The page resizes and then closes the dialog, which counts as accepting it.
    view.RunJavascript("__kivo_callwrapper__.resizeWindow(640, 480)");
    EXPECT_TRUE(guitest::waitUntil([&] { return dialog.size() == QSize(640, 480); }));
    int finished = -1;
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
    for (const char* name : {"durudor_vede_common.js", "durudor_vede_applewebkit.js", "durudor_vede_cppcallwrapper.js"})
        widget.AddJavascriptFileToInject(guitest::resourcesDir() + "/" + name);
    widget.Load(server.url("/bridge"));
    DurUDOr::PlatformView& view = *widget.GetPlatformView();
    ASSERT_TRUE(waitForResults(view, 6));
    const nlohmann::json answers = results(view);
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
    auto handler = std::make_shared<OrraPostMessageHandler>();
    std::vector<std::vector<Asset>> selections;
    handler->setOnSetSelectionCallback([&](const std::vector<Asset>& assets) { selections.push_back(assets); });
    dialog.setOrraPostMessageHandler(handler);
    dialog.show();
    DurUDOr::PlatformView& view = *dialog.getWebWidget()->GetPlatformView();
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/app")));

    view.RunJavascript("window.webkit.messageHandlers.postMessageListener.postMessage({name: 'setSelection',"
                       "  value: [{id: 'n1', path: '/one'}, {id: 'n2', path: '/two'}, {id: 'n3'}]})");
    ASSERT_TRUE(guitest::waitUntil([&] { return selections.size() == 1; }));
    ASSERT_EQ(selections[0].size(), 2u);
    EXPECT_EQ(selections[0][0].id, "n1");
    EXPECT_EQ(selections[0][0].path, "/one");
    EXPECT_EQ(selections[0][1].id, "n2");
    EXPECT_EQ(selections[0][1].path, "/two");

    // The same message through the bridge call, carrying the wrapper itself.
    view.RunJavascript("window.__kivo_callwrapper__.postMessage({__application: 'zovazized_appconnector',"
                       "  message: {name: 'setSelection', value: [{id: 'n4', path: '/four'}]}})"
                       ".then(function (v) { window.posted = v; })");
    ASSERT_TRUE(guitest::waitUntil([&] { return selections.size() == 2; }));
    ASSERT_EQ(selections[1].size(), 1u);
    EXPECT_EQ(selections[1][0].id, "n4");
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::runScript(view, "String(window.posted)") == "null"; }));
}

TEST(WebDialog, ErrorCodeHeaderCountsOnlyForTheDialogsOwnUrl)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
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
    EXPECT_EQ(codes, std::vector<std::string>{"E401"});

    auto* addressBar = dialog.findChild<QLineEdit*>("addressBar");
    ASSERT_TRUE(addressBar->isVisible());
    EXPECT_TRUE(guitest::waitUntil([&] { return addressBar->text().toStdString() == server.url("/app"); }));
    addressBar->setText(QString::fromStdString(server.url("/other")));
    Q_EMIT addressBar->returnPressed();
    ASSERT_TRUE(guitest::waitUntil([&] { return !urls.empty() && urls.back() == server.url("/other"); }));
    ASSERT_TRUE(guitest::waitForPage(*dialog.getWebWidget()->GetPlatformView(), server.url("/other")));
    guitest::pump(200);
    EXPECT_EQ(codes, std::vector<std::string>{"E401"});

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
    EXPECT_FALSE(buttons->isVisible());
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("addressBar")->isVisible());
    dialog.setButtonBoxVisible(true);
    EXPECT_TRUE(buttons->isVisible());
    dialog.enableAcceptButton(false);
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    dialog.enableAcceptButton(true);
    buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.show();
    ASSERT_TRUE(guitest::waitForPage(*dialog.getWebWidget()->GetPlatformView(), server.url("/app")));
    guitest::pump(300);
    ASSERT_TRUE(guitest::xClick(dialog.getWebWidget()->mapToGlobal(QPoint(50, 50))));
    ASSERT_TRUE(guitest::xKey("Escape"));
    EXPECT_TRUE(guitest::waitUntil([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
