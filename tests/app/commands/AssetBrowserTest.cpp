/*
 * GUI tests of AssetBrowser::browseAssets. Each test opens a signed-in window, queues handlers on
 * a ModalDriver for the modal dialogs the command raises, runs the command, and then checks the
 * session state. Page scripts run in the dialog's web view through runScript. Overrides on the
 * cloud test double shape the answers the dialog gets, including failing hop requests and
 * error-code headers.
 */
#include "app/commands/AssetBrowser.h"
#include "app/commands/CommandContext.h"
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebDialog.h"
#include "DurUDOr/WebWidget.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/WindowTest.h"
#include "tests/guisupport/GuiTest.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace guitest;

namespace {

class AssetBrowserTest : public apptest::WindowTest {
protected:
    // Gives '<no answer>' when the script yields nothing, so a comparison with an expected value
    // fails instead of reading an empty optional.
    std::string script(DurUDOr::PlatformView& view, const std::string& text)
    {
        return guitest::runScript(view, text).value_or("<no answer>");
    }

    std::string sitePath()
    {
        const nlohmann::json& prefs = window->session().preferences().document();
        return prefs.contains("orraSitePath") && prefs["orraSitePath"].is_string()
                   ? prefs["orraSitePath"].get<std::string>()
                   : "<none>";
    }
};

// Ticks the given checkboxes of the asset page (by position) and sends the selection as the page does.
std::string pick(std::initializer_list<int> positions)
{
    // Unticks every .pick box first, so only the listed positions end up ticked, then calls the
    // page's own sendSelection. The trailing 'ok' is the script's value, and callers compare it to
    // know the script ran to the end.
    std::string js = "var boxes = document.querySelectorAll('input.pick');"
                     "boxes.forEach(function (b) { b.checked = false; });";
    for (int i : positions)
        js += "boxes[" + std::to_string(i) + "].checked = true;";
    return js + "sendSelection(); 'ok'";
}

} // namespace

// Walks the single-selection rule. Two ticks raise a toast and leave OK disabled, and one tick
// enables OK. Accepting then stores the picked node both as the selected asset URI and as the
// selected node.
TEST_F(AssetBrowserTest, OneAssetIsPickedThenSelected)
{
    openSignedInWindow();
    std::string pickedId;
    std::string sitePathOnLoad, sitePathOnSite;
    bool toastShown = false, okAfterTwo = true, okAfterOne = false;

    ModalDriver driver;
    driver.then([&](QWidget* widget) {
        auto* dialog = qobject_cast<WebDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        DurUDOr::PlatformView& view = *dialog->getWebWidget()->GetPlatformView();
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // Waits until the page lists more than one checkbox, since pick({0, 1}) below needs two.
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return script(view, "document.querySelectorAll('input.pick').length > 1 ? 'y' : 'n'") == "y"; }));
        sitePathOnLoad = sitePath();
        EXPECT_FALSE(ok->isEnabled());

        ASSERT_EQ(script(view, pick({0, 1})), "ok");
        toastShown = waitForToast("Only 1 asset selection is allowed.", dialog);
        ASSERT_TRUE(guitest::settle(view));
        okAfterTwo = ok->isEnabled();

        // The id of the box that stays ticked is read from the page, so the expected URI and node
        // id below follow whatever data the page shows.
        pickedId = script(view, "document.querySelectorAll('input.pick')[1].getAttribute('data-id')");
        ASSERT_EQ(script(view, pick({1})), "ok");
        okAfterOne = guitest::waitUntil([&] { return ok->isEnabled(); });

        // A job-server site's own browser page records where it lives.
        view.RunJavascript("location.href = '/sites/ABC/appconnector/save'");
        // The wait's result is not asserted; sitePathOnSite records what was reached, and the
        // outer EXPECT reports a miss.
        guitest::waitUntil([&] { return sitePath() == "/sites/ABC"; });
        sitePathOnSite = sitePath();
        ok->click();
    });
    // Blocks while the dialog is modal; the handler queued above runs inside that loop and ends it
    // by clicking OK.
    AssetBrowser::browseAssets(context(), window.get());

    EXPECT_TRUE(driver.done());
    EXPECT_EQ(sitePathOnLoad, "");
    EXPECT_TRUE(toastShown);
    EXPECT_FALSE(okAfterTwo);
    EXPECT_TRUE(okAfterOne);
    EXPECT_EQ(sitePathOnSite, "/sites/ABC");
    ASSERT_FALSE(pickedId.empty());
    // uri() turns the picked id into the URI form the session stores for the selected asset.
    EXPECT_EQ(window->session().selectedAsset(), std::optional<std::string>(uri(pickedId)));
    ASSERT_TRUE(window->session().selectedNode().has_value());
    EXPECT_EQ(window->session().selectedNode()->id, pickedId);
}

// The token is deleted after the window opens, so the command stops at a message box and never
// opens the asset dialog.
TEST_F(AssetBrowserTest, WithoutATokenItAsksToSignInFirst)
{
    openSignedInWindow();
    window->session().deleteToken();
    std::string shown;
    ModalDriver driver;
    driver.then(answerMessage(QMessageBox::Ok, &shown));
    AssetBrowser::browseAssets(context(), window.get());
    EXPECT_EQ(shown, "Please sign in first!");
}

// The first hop request fails with 500, so the dialog loads the plain page address. Its overridden
// answer carries the error-code header. The test expects one logout of all sessions, then a second
// hop request for the reload.
TEST_F(AssetBrowserTest, CloudErrorCodeLogsOutEverySessionAndReloads)
{
    openSignedInWindow();
    // Without a hop link the dialog loads the plain page address, whose answer carries the platform's error code.
    apptest::cloud().addOverride(
        {{"label", "token-api"}, {"path", "/api/v1/hop/generate"}, {"status", 500}, {"times", 1}});
    apptest::cloud().addOverride({{"label", "orra"},
                                  {"path", "/appconnector/save"},
                                  {"match", "exact"},
                                  {"status", 200},
                                  {"contentType", "text/html"},
                                  {"body", "<p id='failed'>no access</p>"},
                                  {"headers", {{"kivocloud-api-code", "KCC-4711"}}},
                                  {"times", 1}});
    // Cleared after the overrides are set, so the request counts below cover only this command.
    apptest::cloud().clearLog();

    // Counts log entries whose path equals the given one; entries without a path count as the
    // empty path and never match.
    auto count = [](const nlohmann::json& log, const std::string& path) {
        int n = 0;
        for (const auto& entry : log)
            n += entry.value("path", "") == path;
        return n;
    };
    std::string shown;
    bool reloaded = false;
    ModalDriver driver;
    // Handlers are used in order. The dialog's handler keeps events running while it waits, so the
    // message box raised over the dialog is answered by the second handler during that wait. A
    // non-empty shown tells the first handler the box was answered.
    driver
        .then([&](QWidget* widget) {
            auto* dialog = qobject_cast<WebDialog*>(widget);
            ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
            // After the message box: every session logged out, then the page asked for again through a hop.
            reloaded = guitest::waitUntil([&] {
                return !shown.empty() &&
                       count(apptest::cloud().requestLog("proxy"), "/session/my/sessions/logout") == 1 &&
                       count(apptest::cloud().requestLog("token-api"), "/api/v1/hop/generate") == 2;
            });
            // Rejecting closes the dialog with no selection, which the last EXPECT relies on.
            dialog->reject();
        })
        .then(answerMessage(QMessageBox::Ok, &shown));
    AssetBrowser::browseAssets(context(), window.get());

    EXPECT_TRUE(driver.done());
    EXPECT_EQ(shown, "KCC Error: kivocloud-api-code: KCC-4711\nClear out sessions and relaunch.");
    EXPECT_TRUE(reloaded);
    EXPECT_FALSE(window->session().selectedAsset().has_value());
}
