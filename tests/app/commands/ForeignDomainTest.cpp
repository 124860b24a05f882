#include "app/ConsoleMarkup.h"
#include "app/QtConsole.h"
#include "app/commands/AssetCommands.h"
#include "app/commands/CloudAppsCommands.h"
#include "app/commands/CommandContext.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"
#include "tests/app/support/WindowTest.h"
#include "tests/support/LoopbackServer.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace guitest;
using testsupport::LoopbackServer;

namespace {

// A node address on another host, as a server, a page or a user could hand it over.
struct Foreign {
    const char* form;
    std::string uri;
    std::string refusal; // what the user is told
};

// The console as the user sees it: the invisible word joiners that keep quoted text from forming links left out.
std::string shown(const std::string& text)
{
    return QV::replaceAll(text, "\u2060", "");
}

// The window on the "eu" domain of the local platform, and a second HTTPS server on loopback standing in for the
// foreign host. Both CAs are trusted, so a request that did leave for the foreign host would arrive there.
class ForeignDomainTest : public apptest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        mForeign = std::make_unique<LoopbackServer>(LoopbackServer::Scheme::Https,
                                                    std::vector<std::string>{"repo.localhost", "repo.evil.localhost",
                                                                             "repo.evileu.localhost"});
        const std::string bothCAs = QV::pathJoin(data.path(), "both-ca.pem");
        ASSERT_TRUE(QV::writeFileAtomic(bothCAs,
                                        QV::readFileContent(apptest::cloud().caBundle()) + "\n" +
                                            QV::readFileContent(mForeign->caPath()),
                                        0644));
        mBothCAs = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", bothCAs);

        CurlWrapper probe(mForeign->url("/probe", "repo.evileu.localhost"));
        probe.setTimeoutMs(30000);
        ASSERT_TRUE(probe.get());
        ASSERT_EQ(mForeign->requestCount(), 1u);
        mForeign->clearRequests();

        mEu = apptest::cloud().domain("eu");
        signIn("alice", mEu, "eu");
        openSignedInWindow(mEu);
        apptest::cloud().clearLog();
    }

    std::vector<Foreign> foreignURIs() const
    {
        const std::string q = std::to_string(mForeign->port());
        const std::string node = "/Content/v0/ACMEREPO000001-brochure";
        const auto notKnown = [](const std::string& domain) {
            return "Refused: \"" + domain + "\" is not a domain of this deployment. Nothing was sent.";
        };
        return {
            {"another host", "https://repo.localhost:" + q + node, notKnown("localhost:" + q)},
            {"look-alike", "https://repo.evileu.localhost:" + q + node, notKnown("evileu.localhost:" + q)},
            {"look-alike on the platform's port", "https://repo.evil" + mEu + node, notKnown("evil" + mEu)},
            // Decoded, the host would read "repo.evil.localhost:<q>/.eu.localhost" and requests would go there.
            {"escaped slash", "https://repo.evil.localhost%3A" + q + "%2F." + mEu + node,
             "Refused: that address names no platform domain. Nothing was sent."},
        };
    }

    // Clicks the first occurrence of `text` in the console.
    bool clickConsole(const std::string& text)
    {
        QtConsole* console = window->findChild<QtConsole*>("console");
        const QTextCursor found = console->document()->find(QString::fromStdString(text));
        if (found.isNull())
            return false;
        QTextCursor middle(console->document());
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        console->setTextCursor(middle);
        console->ensureCursorVisible();
        QTest::mouseClick(console->viewport(), Qt::LeftButton, {}, console->cursorRect(middle).center());
        return true;
    }

    std::vector<std::string> consoleLinks() const
    {
        std::vector<std::string> hrefs;
        const QTextDocument* document = window->findChild<QtConsole*>("console")->document();
        for (QTextBlock block = document->begin(); block != document->end(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isAnchor())
                    hrefs.push_back(format.anchorHref().toStdString());
            }
        }
        return hrefs;
    }

    // Nothing reached the foreign server, and the local platform saw no request for a foreign host either.
    void expectNothingSent()
    {
        EXPECT_EQ(mForeign->requestCount(), 0u);
        for (const auto& entry : apptest::cloud().requestLog())
            EXPECT_EQ(entry.value("host", "").find("evil"), std::string::npos) << entry.dump();
    }

    std::unique_ptr<LoopbackServer> mForeign;
    std::unique_ptr<testsupport::ScopedEnv> mBothCAs;
    std::string mEu;
};

} // namespace

TEST_F(ForeignDomainTest, GoToAndConsoleLinksToAForeignHostAreRefused)
{
    for (const Foreign& foreign : foreignURIs()) {
        SCOPED_TRACE(foreign.form);
        clearConsole();
        ModalDriver driver;
        driver.then(acceptText(foreign.uri));
        AssetCommands::goTo(context());
        EXPECT_TRUE(driver.done());
        EXPECT_FALSE(window->session().selectedAsset().has_value());
        EXPECT_TRUE(waitForToast(foreign.refusal));
        EXPECT_NE(console().find(foreign.refusal), std::string::npos) << console();

        // A link the program made itself from an ID a server sent.
        clearConsole();
        window->appendToConsole("\nnode: " + consoleLink(foreign.uri) + "\n");
        ASSERT_EQ(consoleLinks(), std::vector<std::string>{foreign.uri});
        ASSERT_TRUE(clickConsole("Content/v0/ACMEREPO000001-brochure"));
        EXPECT_FALSE(window->session().selectedAsset().has_value());
        EXPECT_NE(console().find(foreign.refusal), std::string::npos) << console();
    }
    expectNothingSent();

    // The same roads still reach the platform's own domain.
    ModalDriver driver;
    driver.then(acceptText(uri("ACMEREPO000001-brochure")));
    AssetCommands::goTo(context());
    ASSERT_TRUE(window->session().selectedNode().has_value()) << console();
    EXPECT_EQ(window->session().selectedNode()->domain, mEu);
}

TEST_F(ForeignDomainTest, ARestoredSelectionOnAForeignHostIsDroppedWithANotice)
{
    const std::string prefsFile = QV::pathJoin({data.path(), "Kivo", "kivoSSO.app", "kivoSSO_Prefs.json.txt"});
    for (const Foreign& foreign : foreignURIs()) {
        SCOPED_TRACE(foreign.form);
        window.reset();
        const nlohmann::json prefs{{"domain", mEu}, {"domainList", {mEu}}, {"asset", {{"uri", foreign.uri}}}};
        ASSERT_TRUE(QV::writeFileAtomic(prefsFile, prefs.dump()));
        window = std::make_unique<HomeWindow>();
        window->show();
        EXPECT_TRUE(waitForToast(foreign.refusal));
        EXPECT_FALSE(window->session().selectedAsset().has_value());
    }
    expectNothingSent();
    // Not kept for the next start either.
    window.reset();
    EXPECT_EQ(QV::readFileContent(prefsFile).find("evil"), std::string::npos);
}

TEST_F(ForeignDomainTest, AssetCommandsOnAForeignSelectionSendNothing)
{
    select("ACMEREPO000001-brochure");
    // As if the deployment no longer knew the selection's domain.
    window->session().setSelectedAsset(foreignURIs()[1].uri);
    apptest::cloud().clearLog();
    for (auto* command :
         {AssetCommands::getNodeInfo, AssetCommands::getNodeFullSource, AssetCommands::listChildren,
          AssetCommands::listRecursive, AssetCommands::getLock, AssetCommands::lock, AssetCommands::unlock}) {
        clearConsole();
        command(context());
        EXPECT_EQ(shown(console()), foreignURIs()[1].refusal + "\n");
    }
    expectNothingSent();
    EXPECT_TRUE(apptest::cloud().requestLog("repo", "eu").empty());
    EXPECT_TRUE(apptest::cloud().requestLog("search", "eu").empty());
}

TEST_F(ForeignDomainTest, MarkupInANodeNameListsAsPlainText)
{
    const std::string evil = "[ACMEREPO000001-7](" + foreignURIs()[3].uri + ")";
    const std::string evilParent = "Projects [x](" + foreignURIs()[1].uri + ") ](";
    KivoCloudAPI::Factory eu(mEu, token);
    ASSERT_EQ(eu.Repo()->RenameNode("ACMEREPO000001-coverpng", evil).httpCode, 200);
    ASSERT_EQ(eu.Repo()->RenameNode("ACMEREPO000001-projects", evilParent).httpCode, 200);

    clearConsole();
    select("ACMEREPO000001-brochure");
    AssetCommands::listChildren(context());
    const std::string text = shown(console());
    EXPECT_NE(text.find("\tGo Up: " + evilParent + " ACMEREPO000001-projects\n"), std::string::npos) << text;
    EXPECT_NE(text.find("name: " + evil), std::string::npos) << text;

    // The only links are the program's own: node IDs (and paths without link characters).
    const std::vector<std::string> links = consoleLinks();
    EXPECT_GE(links.size(), 2u + 3u + 3u) << text; // node, parent, and the three children twice
    for (const std::string& href : links) {
        EXPECT_EQ(href.rfind("ACMEREPO000001", 0), 0u) << href;
        EXPECT_EQ(href.find("://"), std::string::npos) << href;
    }

    // Clicking what looks like a link selects nothing.
    ASSERT_TRUE(clickConsole("ACMEREPO000001-7"));
    EXPECT_EQ(window->session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-brochure")));
    expectNothingSent();
}

// A hop link is the token service's answer: only a web address of it goes to the browser.
TEST_F(ForeignDomainTest, HopLinksThatAreNoWebAddressesOpenNothing)
{
    guitest::UrlRecorder otherSchemes({"file", "kivotest-scheme"});
    for (const std::string link : {"file:///etc/passwd", "kivotest-scheme:run?x=1", "https:no-host"}) {
        SCOPED_TRACE(link);
        apptest::cloud().addOverride({{"domain", "eu"},
                                      {"label", "token-api"},
                                      {"path", "/api/v1/hop/generate"},
                                      {"status", 200},
                                      {"body", nlohmann::json{{"link", link}}.dump()},
                                      {"times", 1}});
        clearConsole();
        CloudAppsCommands::openCloudApp(context(), "vettra", "");
        EXPECT_NE(console().find("Refused to open \"" + link + "\": only http and https links open in the browser."),
                  std::string::npos)
            << console();
    }
    EXPECT_TRUE(browser.urls.empty());
    EXPECT_TRUE(otherSchemes.urls.empty());
    // The service's own web address still opens.
    CloudAppsCommands::openCloudApp(context(), "vettra", "");
    ASSERT_EQ(browser.urls.size(), 1u);
    EXPECT_TRUE(browser.urls.front().path().startsWith("/__hop/")) << browser.urls.front().toString().toStdString();
}
