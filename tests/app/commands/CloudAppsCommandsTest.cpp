/*
 * GUI tests of the commands that open platform web apps, the about box and the start page. SetUp
 * opens a signed-in window and clears the request log, so hopRequests sees only the hop requests a
 * test makes. browser.urls collects the links handed to the external browser, and message boxes
 * are answered through a ModalDriver.
 */
#include "app/commands/AboutBox.h"
#include "app/commands/CloudAppsCommands.h"
#include "app/commands/CommandContext.h"
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebDialog.h"
#include "DurUDOr/WebWidget.h"
#include "cloudapi/TokenAPI.h"
#include "helpers/InstallLayout.h"
#include "helpers/QVFiles.h"
#include "tests/app/support/WindowTest.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/HostileAnswers.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace guitest;

namespace {

class CloudAppsTest : public apptest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        openSignedInWindow();
        apptest::cloud().clearLog();
    }

    // Bodies of the hop requests the token service received, in order.
    std::vector<std::string> hopRequests()
    {
        // Keeps, in arrival order, the bodies of requests to the token service's hop endpoint;
        // other token-service paths are ignored.
        std::vector<std::string> bodies;
        for (const auto& entry : apptest::cloud().requestLog("token-api"))
            if (entry.value("path", "") == "/api/v1/hop/generate")
                bodies.push_back(entry.value("body", ""));
        return bodies;
    }

    // HopBody with the same url in both places and the test's domain gives the exact body
    // expected, so whole request bodies are compared.
    std::string expectedHop(const std::string& url) { return KivoCloudAPI::TokenAPI::HopBody(url, url, domain); }
};

} // namespace

TEST_F(CloudAppsTest, CloudAppsAskForAHopToTheirHostOnTheCurrentDomain)
{
    CloudAppsCommands::openCloudApp(context(), "usage", "");
    CloudAppsCommands::openCloudApp(context(), "search", "/static/repo-monitor.html");
    CloudAppsCommands::openCloudApp(context(), "token-api", "/swagger/");

    EXPECT_EQ(hopRequests(),
              (std::vector<std::string>{expectedHop("https://usage." + domain),
                                        expectedHop("https://search." + domain + "/static/repo-monitor.html"),
                                        expectedHop("https://token-api." + domain + "/swagger/")}));
    ASSERT_EQ(browser.urls.size(), 3u);
    // Each opened link is the hop link from the answer, not the app address itself.
    for (const QUrl& link : browser.urls)
        EXPECT_TRUE(link.path().startsWith("/__hop/")) << link.toString().toStdString();
}

// A refused hop's JSON body appears re-indented with four spaces in a message box, and no link is
// handed to the browser.
TEST_F(CloudAppsTest, RefusedHopShowsTheAnswerIndentedAndOpensNothing)
{
    apptest::cloud().addOverride({{"label", "token-api"},
                                  {"path", "/api/v1/hop/generate"},
                                  {"status", 401},
                                  {"body", R"({"error":"unauthorized","message":"session expired"})"},
                                  {"times", 1}});
    std::string shown;
    ModalDriver driver;
    driver.then(answerMessage(QMessageBox::Ok, &shown));
    CloudAppsCommands::openCloudApp(context(), "usage", "");

    EXPECT_EQ(shown, "{\n    \"error\": \"unauthorized\",\n    \"message\": \"session expired\"\n}");
    EXPECT_TRUE(browser.urls.empty());
}

// The answers kivo meets in its own test, as the hop's answer: the window shows them or opens the link; it does
// not crash. Only an answer with its link intact opens one.
TEST_F(CloudAppsTest, HostileHopAnswersAreShownOrOpenedWithoutACrash)
{
    for (const auto& c : testsupport::hostileAnswers()) {
        SCOPED_TRACE(c.name);
        // Overrides are cleared per case so an earlier answer cannot linger, and each case's
        // answer spec is aimed at the hop endpoint.
        apptest::cloud().clearOverrides();
        nlohmann::json spec = c.answer;
        spec["label"] = "token-api";
        spec["path"] = "/api/v1/hop/generate";
        apptest::cloud().addOverride(spec);
        browser.urls.clear();
        // Only this named case is expected to keep a usable link. Every other case must end in a
        // message box, so only those queue an answer.
        const bool opensLink = std::string(c.name) == "controls in the Server header";
        std::string shown;
        {
            ModalDriver driver;
            if (!opensLink)
                driver.then(answerMessage(QMessageBox::Ok, &shown));
            CloudAppsCommands::openCloudApp(context(), "usage", "");
        }
        EXPECT_EQ(browser.urls.size(), opensLink ? 1u : 0u);
        if (c.answer.contains("body")) {
            const std::string body = c.answer["body"];
            // Bodies over 100000 bytes are expected in the box exactly as they came. Shorter ones
            // are expected parsed and dumped again with four-space indents.
            const bool deep = body.size() > 100000;
            EXPECT_EQ(shown, deep ? body : nlohmann::json::parse(body).dump(4)) << "as it came when too deep";
        }
    }
}

// The notice file is read first and asserted, so a build without the notice files fails with a
// message naming the folder rather than a text mismatch.
TEST_F(CloudAppsTest, AboutShowsTheNoticesBuildAndUpdateLines)
{
    const std::string folder = InstallLayout::dataFolder();
    bool ok = false;
    const std::string notice = QV::readFileContent(QV::pathJoin(folder, "TextInSoftware.txt"), &ok);
    ASSERT_TRUE(ok) << "the build puts the notice files beside the page scripts in " << folder;
    const std::string dependencies = QV::readFileContent(QV::pathJoin(folder, "dependencies.txt"));
    for (const char* name : {"Qt 6", "WebKitGTK", "GTK", "libcurl", "OpenSSL", "zlib", "nlohmann/json", "Boost",
                             "Delius", "Iosevka", "SIL OPEN FONT LICENSE Version 1.1"})
        EXPECT_NE(dependencies.find(name), std::string::npos) << name;

    std::string text, title, build, update;
    QSize logo;
    ModalDriver driver;
    // Reads the about widgets by object name, then accepts the dialog so showAbout returns.
    driver.then([&](QWidget* widget) {
        logo = widget->findChild<QLabel*>("aboutLogo")->pixmap().size();
        text = widget->findChild<QPlainTextEdit*>("noticeText")->toPlainText().toStdString();
        title = widget->findChild<QLabel*>("aboutTitle")->text().toStdString();
        build = widget->findChild<QLabel*>("buildLine")->text().toStdString();
        update = widget->findChild<QLabel*>("updateLabel")->text().toStdString();
        qobject_cast<QDialog*>(widget)->accept();
    });
    AboutBox::showAbout(context(), window.get());

    // The notice text, a blank line, a 'Dependencies' heading with an underline of '=' signs, then
    // dependencies.txt as it is.
    EXPECT_EQ(text, notice + "\n\nDependencies\n=============================================\n" + dependencies);
    EXPECT_EQ(logo, QSize(128, 128));
    EXPECT_EQ(title, "kivoSSO 1.0");
    EXPECT_EQ(build, AboutBox::buildLine());
    EXPECT_NE(update.find("Download Latest</a>"), std::string::npos) << update;
}

// A deployment override file, set through KIVO_DEPLOYMENT_OVERRIDE for this test's scope, makes
// the start page the test double's www host.
TEST_F(CloudAppsTest, StartPageOpensInAWebDialogWithAnAddressBar)
{
    const std::string overrideFile = data.file("deployment.json");
    ASSERT_TRUE(QV::writeFileAtomic(overrideFile, apptest::cloud().deploymentOverride().dump()));
    testsupport::ScopedEnv deployment("KIVO_DEPLOYMENT_OVERRIDE", overrideFile);
    const std::string start = apptest::cloud().url("www", "/");

    bool loaded = false, addressShown = false;
    ModalDriver driver;
    driver.then([&](QWidget* widget) {
        auto* dialog = qobject_cast<WebDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        // Waits for the dialog's view to load the start address before checking the address bar.
        loaded = guitest::waitForPage(*dialog->getWebWidget()->GetPlatformView(), start);
        addressShown = dialog->findChild<QLineEdit*>()->isVisible();
        dialog->reject();
    });
    CloudAppsCommands::openStartPage(context());
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(addressShown);
}
