#include "DurUDOr/PlatformView.h"
#include "DurUDOr/Private/Source/VEDE/Editor.h"
#include "DurUDOr/WebWidget.h"
#include "tests/durudor/FocusKeeper.h"
#include "tests/durudor/RootArrivals.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <unistd.h>

using testsupport::CannedResponse;
using testsupport::LoopbackServer;

namespace {

CannedResponse html(const std::string& body)
{
    return CannedResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, body};
}

class RecordingEditor : public VEDE::Editor {
public:
    std::vector<std::string> messages;
    VEDE::Error postMessage(const std::string& message, std::string* reply) override
    {
        messages.push_back(message);
        if (reply)
            *reply = "ignored";
        return VEDE::Error::OK;
    }
};

// A window as the user sees it: two line edits above the page.
struct Window {
    QWidget top;
    QLineEdit* first = new QLineEdit;
    QLineEdit* second = new QLineEdit;
    DurUDOr::WebWidget* web = new DurUDOr::WebWidget;

    Window()
    {
        auto* layout = new QVBoxLayout(&top);
        first->setObjectName("first");
        second->setObjectName("second");
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(web, 1);
        top.resize(700, 500);
        top.show();
        top.activateWindow();
    }

    // The window manager places and activates a new window a moment after it is shown.
    bool waitUntilActive()
    {
        return guitest::waitUntil([&] { return top.isActiveWindow(); }, 10000);
    }

    // The page of two inputs (kInputsPage) from `server`, loaded in the shown and active window.
    bool showInputs(LoopbackServer& server);
};

const char* const kInputsPage =
    "<style>body{margin:0} input{position:absolute;left:20px;width:200px;height:30px}</style>"
    "<input id='a' style='top:20px'><input id='b' style='top:80px'>"
    "<script>window.keys = []; document.addEventListener('keydown', function (e) { keys.push(e.key); });"
    "</script>";

bool Window::showInputs(LoopbackServer& server)
{
    server.setResponse("GET", "/inputs", html(kInputsPage));
    web->Load(server.url("/inputs"));
    return guitest::waitForPage(*web->GetPlatformView(), server.url("/inputs")) && waitUntilActive();
}

} // namespace

TEST(WebWidget, KeysGoWhereTheUserClicked)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    Window window;
    ASSERT_TRUE(window.showInputs(server));
    DurUDOr::PlatformView& view = *window.web->GetPlatformView();
    const auto page = [&](int x, int y) { return window.web->mapToGlobal(QPoint(x, y)); };
    const auto value = [&](const char* id) {
        return guitest::runScript(view, std::string("document.getElementById('") + id + "').value");
    };

    // Into the page, then Tab to the page's next input.
    ASSERT_TRUE(guitest::xClickUntil(page(120, 35), [&] { return guitest::pageFocused(view, "a"); }));
    ASSERT_TRUE(guitest::xType("abc"));
    ASSERT_TRUE(guitest::xKey("Tab"));
    ASSERT_TRUE(guitest::waitUntil([&] { return guitest::pageFocused(view, "b"); }, 5000));
    ASSERT_TRUE(guitest::xType("de"));
    EXPECT_TRUE(guitest::waitUntil([&] { return value("b") == std::optional<std::string>("de"); }, 5000));
    EXPECT_EQ(value("a"), std::optional<std::string>("abc"));
    EXPECT_EQ(QApplication::focusWidget(), window.web->findChild<QWidget*>("webContainer"));

    // Back to Qt: the clicked line edit gets the keys, the page none.
    ASSERT_TRUE(guitest::xClickUntil(window.first->mapToGlobal(window.first->rect().center()),
                                     [&] { return window.first->hasFocus(); }));
    ASSERT_TRUE(guitest::xType("qt"));
    EXPECT_TRUE(guitest::waitUntil([&] { return window.first->text() == "qt"; }, 5000));
    ASSERT_TRUE(guitest::xKey("Tab"));
    ASSERT_TRUE(guitest::waitUntil([&] { return window.second->hasFocus(); }, 5000));
    ASSERT_TRUE(guitest::xType("x"));
    EXPECT_TRUE(guitest::waitUntil([&] { return window.second->text() == "x"; }, 5000));
    EXPECT_EQ(value("a"), std::optional<std::string>("abc"));
    EXPECT_EQ(value("b"), std::optional<std::string>("de"));

    // Tab from the last line edit moves into the page, where the focused input takes the keys again.
    ASSERT_TRUE(guitest::xKey("Tab"));
    ASSERT_TRUE(guitest::waitUntil([&] { return guitest::pageFocused(view, "b"); }, 5000));
    ASSERT_TRUE(guitest::xType("f"));
    EXPECT_TRUE(guitest::waitUntil([&] { return value("b") == std::optional<std::string>("def"); }, 5000));
    EXPECT_EQ(window.second->text(), "x");

    // And a click on the page's first input after all that.
    ASSERT_TRUE(guitest::xClickUntil(page(200, 35), [&] { return guitest::pageFocused(view, "a"); }));
    ASSERT_TRUE(guitest::xType("g"));
    EXPECT_TRUE(guitest::waitUntil([&] { return value("a") == std::optional<std::string>("abcg"); }, 5000));
}

TEST(WebWidget, EscapeIsReportedAndNeverReachesThePage)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/inputs", html(kInputsPage));
    Window window;
    DurUDOr::PlatformView& view = *window.web->GetPlatformView();
    int rejected = 0;
    QObject::connect(window.web, &DurUDOr::WebWidget::OnRejected, [&] { ++rejected; });
    std::vector<bool> focus;
    window.web->Load(server.url("/inputs"));
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/inputs")));
    ASSERT_TRUE(window.waitUntilActive());

    ASSERT_TRUE(guitest::xClickUntil(window.web->mapToGlobal(QPoint(120, 35)),
                                     [&] { return guitest::pageFocused(view, "a"); }));
    ASSERT_TRUE(guitest::xKey("Escape"));
    ASSERT_TRUE(guitest::xType("k"));
    EXPECT_TRUE(guitest::waitUntil(
        [&] { return guitest::runScript(view, "keys.join(',')") == std::optional<std::string>("k"); }, 5000));
    EXPECT_EQ(rejected, 1);
}

// Under a window manager that keeps X focus on the top-level window, the page asks for focus a bounded number
// of times per click or Tab and then leaves it; the keys still reach the page under the pointer.
TEST(WebWidget, AWindowManagerThatKeepsFocusOnTheTopLevelIsNotFought)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    Window window;
    ASSERT_TRUE(window.showInputs(server));
    DurUDOr::PlatformView& view = *window.web->GetPlatformView();
    const auto value = [&](const char* id) {
        return guitest::runScript(view, std::string("document.getElementById('") + id + "').value");
    };
    // A click asks now and once more after the window manager's own reaction; Tab asks the same way.
    const int kAsksPerFocusChange = 2;

    {
        guitest::FocusKeeper keeper(view.GetWKWebView(), window.top.winId());
        ASSERT_TRUE(keeper.running());

        // Not where an earlier test left the pointer: xdotool's synchronous move waits for a motion.
        ASSERT_TRUE(guitest::xClick(window.web->mapToGlobal(QPoint(140, 35))));
        ASSERT_TRUE(guitest::waitUntil([&] { return keeper.takenBack() >= 1; }, 5000));
        EXPECT_FALSE(guitest::waitUntil([&] { return keeper.takenBack() > kAsksPerFocusChange; }, 1500))
            << keeper.takenBack() << " focus changes after one click";
        // X gives keys to the window under the pointer inside the focused top-level window: the page.
        ASSERT_TRUE(guitest::xType("abc"));
        EXPECT_TRUE(guitest::waitUntil([&] { return value("a") == std::optional<std::string>("abc"); }, 5000));

        // Focus that comes from Qt: Tab from the last line edit into the page.
        const int afterClick = keeper.takenBack();
        ASSERT_TRUE(guitest::xClick(window.second->mapToGlobal(window.second->rect().center())));
        ASSERT_TRUE(guitest::xKey("Tab"));
        ASSERT_TRUE(guitest::waitUntil([&] { return keeper.takenBack() > afterClick; }, 5000));
        EXPECT_FALSE(guitest::waitUntil([&] { return keeper.takenBack() > afterClick + kAsksPerFocusChange; }, 1500))
            << keeper.takenBack() - afterClick << " focus changes after one Tab";
    }

    // Once focus is left alone, a click gives the page X focus as before.
    ASSERT_TRUE(guitest::xClick(window.web->mapToGlobal(QPoint(140, 95))));
    EXPECT_TRUE(guitest::waitUntil([&] { return view.PageHasKeyboardFocus(); }, 5000));
    ASSERT_TRUE(guitest::xType("d"));
    EXPECT_TRUE(guitest::waitUntil([&] { return value("b") == std::optional<std::string>("d"); }, 5000));
}

TEST(WebWidget, FailureShowsTheDescriptionUntilTheNextLoad)
{
    testsupport::RefusingPort refusing;
    const std::string deadUrl = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/gone";
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>fine</p>"));

    // The engine's own description of this failure, as a bare view reports it.
    std::string description;
    {
        DurUDOr::PlatformView bare;
        bare.SetNavigationFailCallback([&](const std::string&, const std::string& text) { description = text; });
        bare.Load(deadUrl);
        ASSERT_TRUE(guitest::waitUntil([&] { return !description.empty(); }));
    }

    DurUDOr::WebWidget shown;
    shown.resize(500, 300);
    shown.show();
    shown.Load(deadUrl);
    auto label = [&] { return shown.findChild<QLabel*>("webInfoLabel"); };
    auto* container = shown.findChild<QWidget*>("webContainer");
    ASSERT_TRUE(guitest::waitUntil([&] { return label() && label()->isVisible(); }));
    EXPECT_EQ(label()->text().toStdString(), "<p>" + description + "</p>");
    EXPECT_TRUE(label()->alignment() & Qt::AlignCenter);
    EXPECT_TRUE(label()->openExternalLinks());
    EXPECT_FALSE(container->isVisible());

    shown.Load(server.url("/page"));
    EXPECT_FALSE(label()->isVisible());
    EXPECT_TRUE(container->isVisible());
    ASSERT_TRUE(guitest::waitForPage(*shown.GetPlatformView(), server.url("/page")));
    EXPECT_FALSE(label()->isVisible());

    shown.ShowInfo("<b>note</b>");
    EXPECT_TRUE(label()->isVisible());
    EXPECT_FALSE(container->isVisible());
    shown.HideInfo();
    EXPECT_FALSE(label()->isVisible());
    EXPECT_TRUE(container->isVisible());
}

TEST(WebWidget, PostMessagesAreWrappedForTheEditorAndTextThatIsNotJsonIsDropped)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    DurUDOr::WebWidget widget;
    RecordingEditor editor;
    DurUDOr::PlatformView& view = *widget.GetPlatformView();

    widget.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/page")));
    // Without an editor the message goes nowhere.
    view.RunJavascript("window.webkit.messageHandlers.postMessageListener.postMessage({lost: true})");
    ASSERT_TRUE(guitest::settle(view));

    widget.SetVEDEEditorImpl(&editor);
    view.RunJavascript("var h = window.webkit.messageHandlers.postMessageListener;"
                       "h.postMessage({name: 'x', b: [1, 2]});"
                       "h.postMessage('not json');"
                       "h.postMessage('{\"t\": \"é\"}');");
    ASSERT_TRUE(guitest::waitUntil([&] { return editor.messages.size() == 2; }));
    ASSERT_TRUE(guitest::settle(view));
    ASSERT_EQ(editor.messages.size(), 2u);
    EXPECT_EQ(editor.messages[0], R"({"__application":"zovazized_appconnector","message":{"b":[1,2],"name":"x"}})");
    EXPECT_EQ(editor.messages[1], "{\"__application\":\"zovazized_appconnector\",\"message\":{\"t\":\"é\"}}");
    widget.SetVEDEEditorImpl(nullptr);
}

TEST(WebWidget, EditorCallsWithoutAnEditorGetTheDefaultAnswers)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    DurUDOr::WebWidget widget;
    DurUDOr::PlatformView& view = *widget.GetPlatformView();
    widget.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/page")));
    // The page's side of the bridge, reduced to what the application calls back.
    view.RunJavascript("window.__kivo_callwrapper__ = {resolvePromise: function (id, name, result, code) {"
                       "  window.answer = id + '|' + name + '|' + JSON.stringify(result) + '|' + code; }};"
                       "window.webkit.messageHandlers.kivoEditorConnector.postMessage(JSON.stringify("
                       "  {__application: 'vede_call_wrapper', promiseID: '7', callName: 'GetVersion'}));");
    EXPECT_TRUE(guitest::waitUntil([&] {
        return guitest::runScript(view, "String(window.answer)") ==
               std::optional<std::string>(R"(7|GetVersion|{"build":0,"major":1,"minor":0}|0)");
    }));
}

TEST(WebWidget, InjectedScriptsRunAtEachCommitFromTheNextOneOn)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    testsupport::TempDir dir;
    std::ofstream(dir.file("one.js")) << "window.one = (window.one || 0) + 1;";
    std::ofstream(dir.file("empty.js")).flush();
    std::ofstream(dir.file("two.js")) << "window.two = 'yes';";

    DurUDOr::WebWidget widget;
    DurUDOr::PlatformView& view = *widget.GetPlatformView();
    widget.AddJavascriptFileToInject(dir.file("one.js"));
    widget.AddJavascriptFileToInject(dir.file("missing.js"));
    widget.AddJavascriptFileToInject(dir.file("empty.js"));
    widget.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitForPage(view, server.url("/page")));
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::runScript(view, "String(window.one)") == "1"; }, 5000));

    widget.AddJavascriptFileToInject(dir.file("two.js"));
    EXPECT_EQ(guitest::runScript(view, "String(window.two)"), std::optional<std::string>("undefined"));

    // The file is read afresh at every commit.
    std::ofstream(dir.file("one.js")) << "window.one = 'changed';";
    view.RunJavascript("location.reload()");
    EXPECT_TRUE(guitest::waitUntil([&] { return guitest::runScript(view, "String(window.two)") == "yes"; }));
    EXPECT_EQ(guitest::runScript(view, "String(window.one)"), std::optional<std::string>("changed"));
}

TEST(WebWidget, HidingAndShowingKeepsThePage)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p>x</p>"));
    Window window;
    DurUDOr::PlatformView& view = *window.web->GetPlatformView();
    int finished = 0;
    QObject::connect(window.web, &DurUDOr::WebWidget::OnNavigationFinished, [&] { ++finished; });
    window.web->Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitUntil([&] { return finished == 1; }));
    view.RunJavascript("window.marker = 'kept'");
    QWidget* before = window.web->findChild<QWidget*>("webContainer");
    guitest::RootArrivals arrivals(view.GetWKWebView());
    ASSERT_TRUE(arrivals.running());

    window.web->hide();
    ASSERT_TRUE(guitest::waitUntil([&] { return !before->isVisible(); }));
    window.web->show();
    // The page passes the root window on its way into the renewed container, out of the window manager's reach:
    // one that framed it there would race Qt's move and could leave the page unmapped under the user's click.
    EXPECT_EQ(arrivals.managed(), 0);
    // The page answers through the renewed container.
    ASSERT_TRUE(guitest::settle(view));
    EXPECT_EQ(guitest::runScript(view, "String(window.marker)"), std::optional<std::string>("kept"));
    EXPECT_EQ(window.web->GetURL(), server.url("/page"));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(server.requestCount(), 1u);
    QWidget* after = window.web->findChild<QWidget*>("webContainer");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->isVisible());
    (void)before;

    // The page still takes keys after the container was renewed.
    window.web->Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitUntil([&] { return finished == 2; }));
    ASSERT_EQ(guitest::runScript(view, "document.body.innerHTML = \"<input id='i' "
                                       "style='position:absolute;left:10px;top:10px'>\"; 'ok'"),
              std::optional<std::string>("ok"));
    ASSERT_TRUE(window.waitUntilActive());
    ASSERT_TRUE(
        guitest::xClickUntil(window.web->mapToGlobal(QPoint(30, 20)), [&] { return guitest::pageFocused(view, "i"); }));
    ASSERT_TRUE(guitest::xType("ok"));
    EXPECT_TRUE(
        guitest::waitUntil([&] { return guitest::runScript(view, "document.getElementById('i').value") == "ok"; },
                           5000));
}

namespace {

// The engine's web processes started by this program (children named WebKitWebProcess).
std::vector<pid_t> webProcesses()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && comm.rfind("WebKitWebProces", 0) == 0)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

} // namespace

// A web process that dies under a loaded page leaves the information panel with a Reload link; Reload brings
// the page back in a new process.
TEST(WebWidget, AKilledWebProcessShowsThePanelAndReloadBringsThePageBack)
{
    LoopbackServer server(LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", html("<p id='t'>fine</p>"));
    DurUDOr::WebWidget shown;
    shown.resize(500, 300);
    shown.show();
    shown.Load(server.url("/page"));
    ASSERT_TRUE(guitest::waitForPage(*shown.GetPlatformView(), server.url("/page")));

    const std::vector<pid_t> before = webProcesses();
    ASSERT_FALSE(before.empty());
    for (pid_t pid : before)
        ::kill(pid, SIGKILL);
    auto label = [&] { return shown.findChild<QLabel*>("webInfoLabel"); };
    ASSERT_TRUE(guitest::waitUntil([&] { return label() && label()->isVisible(); }, 20000));
    EXPECT_NE(label()->text().indexOf("The page stopped unexpectedly."), -1) << label()->text().toStdString();
    EXPECT_NE(label()->text().indexOf(">Reload</a>"), -1);
    EXPECT_FALSE(label()->openExternalLinks());
    EXPECT_FALSE(shown.findChild<QWidget*>("webContainer")->isVisible());

    Q_EMIT label()->linkActivated(QString::fromLatin1(DurUDOr::WebWidget::kReloadLink));
    EXPECT_FALSE(label()->isVisible());
    ASSERT_TRUE(guitest::waitForPage(*shown.GetPlatformView(), server.url("/page")));
    EXPECT_EQ(guitest::runScript(*shown.GetPlatformView(), "document.getElementById('t').textContent"),
              std::optional<std::string>("fine"));

    // Other panels keep opening their links outside.
    shown.ShowInfo("<a href='https://example.com/'>x</a>");
    EXPECT_TRUE(label()->openExternalLinks());
}
