/*
 * Exercises the ways the main window selects a repository node: a link clicked in the console, a
 * URI set directly, or a URI restored from the preferences. Each test signs in, opens the window
 * and reads back the session's selected asset and node, the console text and the Asset menu entry.
 * The fake cloud's request log and its one-shot error overrides show which node lookups were made
 * and how a failed lookup or a failed parent lookup is reported. Two more tests cover the
 * node-path input dialog's quote handling and when hopTo asks the token service.
 */
#include "tests/app/support/WindowTest.h"

#include "app/Repository.h"
#include "helpers/NodeURI.h"

#include <QInputDialog>
#include <QMenu>
#include <QTest>

namespace {

// Adds only a log helper; window, domain, signIn, openWindow, console() and modals are used
// unqualified and come from WindowTest.
class SelectionTest : public apptest::WindowTest {
protected:
    // The node-information requests the repository host received since the log was last cleared.
    static std::vector<std::string> nodeInfoTargets()
    {
        // Entries keep the log's order, so a test can compare the whole sequence of lookups.
        std::vector<std::string> targets;
        // rfind with position 0 matches only at the start, so "/NODE/v1/x" counts but
        // "/a/NODE/v1/x" does not; an entry with no "target" yields "" and is dropped.
        for (const auto& entry : apptest::cloud().requestLog("repo"))
            if (entry.value("target", "").rfind("/NODE/v1/", 0) == 0)
                targets.push_back(entry.value("target", ""));
        return targets;
    }
};

} // namespace

TEST_F(SelectionTest, ClickingANodeLinkInTheConsoleSelectsAndReportsIt)
{
    signIn("alice");
    openWindow();
    // A bare node ID in a link names a node of the current domain.
    window->appendToConsole("\nlink: [ACMEREPO000001-brochure](ACMEREPO000001-brochure)\n");
    // The link text is a bare ID, so the click must resolve it against the fixture's domain before
    // anything can be selected.
    ASSERT_TRUE(apptest::clickConsoleText(*window, "ACMEREPO000001-brochure"));

    // console() in the failure message is the fixture's console dump, shown only to explain a
    // failed assertion.
    ASSERT_TRUE(window->session().selectedNode().has_value()) << console();
    // The selected asset is the full URI built from the domain and the bare ID, not the ID as
    // written in the link.
    EXPECT_EQ(window->session().selectedAsset(), utils::makeURI(domain, "ACMEREPO000001-brochure"));
    const Node& node = *window->session().selectedNode();
    EXPECT_EQ(node.uri, utils::makeURI(domain, "ACMEREPO000001-brochure"));
    EXPECT_EQ(node.id, "ACMEREPO000001-brochure");
    EXPECT_EQ(node.name, "Brochure");
    EXPECT_EQ(node.path, "ACMEREPO000001/Projects/Brochure");
    EXPECT_EQ(node.nodeType, "Folder");
    EXPECT_EQ(node.domain, domain);
    EXPECT_EQ(node.parentId, "ACMEREPO000001-projects");

    // This local string shadows the fixture's console() for the rest of the test.
    const std::string console = apptest::consoleText(*window);
    // The Go Up line names the parent's name and ID, so it needs a second lookup of the parent;
    // the tests below show it vanishes when the node is a root or that lookup fails.
    EXPECT_NE(console.find("\n\tNode ID: ACMEREPO000001-brochure\n\tNode Path: ACMEREPO000001/Projects/Brochure"
                           "\n\tGo Up: Projects ACMEREPO000001-projects\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("Children: \n\t#0 name: brochure.pdf"), std::string::npos) << console;

    // The children's IDs are links too: clicking one selects it.
    ASSERT_TRUE(apptest::clickConsoleText(*window, "ACMEREPO000001-notestxt"));
    ASSERT_TRUE(window->session().selectedNode().has_value()) << apptest::consoleText(*window);
    EXPECT_EQ(window->session().selectedNode()->id, "ACMEREPO000001-notestxt");

    // The Asset menu title follows the selected node's name, here the child's file name rather
    // than its ID.
    apptest::withMenu(*window, [](QMenu* menu) {
        EXPECT_NE(apptest::findEntry(menu, {"Asset(notes.txt)", "Change Asset..."}), nullptr);
    });
}

TEST_F(SelectionTest, RootNodeHasNoGoUpLineAndNoParentCall)
{
    signIn("alice");
    openWindow();
    // Clearing the log first means nodeInfoTargets sees only the lookups this selection causes.
    apptest::cloud().clearLog();
    window->setSelectedAsset(utils::makeURI(domain, "ACMEREPO000001-root"));

    ASSERT_TRUE(window->session().selectedNode().has_value()) << console();
    EXPECT_EQ(window->session().selectedNode()->nodeType, "Root");
    EXPECT_EQ(window->session().selectedNode()->parentId, "");
    // Exactly one lookup: a root with an empty parentId triggers no parent fetch.
    EXPECT_EQ(nodeInfoTargets(), std::vector<std::string>{"/NODE/v1/ACMEREPO000001-root"});
    const std::string console = apptest::consoleText(*window);
    EXPECT_NE(console.find("\n\tNode ID: ACMEREPO000001-root\n\tNode Path: ACMEREPO000001\n"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("Go Up"), std::string::npos);
}

TEST_F(SelectionTest, FailingNodeInfoKeepsTheUriAndThePreviousNode)
{
    signIn("alice");
    openWindow();
    window->setSelectedAsset(utils::makeURI(domain, "ACMEREPO000001-brochure"));
    ASSERT_TRUE(window->session().selectedNode().has_value()) << console();

    // The override answers only the next lookup of this one node ("times" 1) with status 500 and
    // the given body; other nodes resolve normally.
    apptest::cloud().addOverride({{"label", "repo"},
                                  {"path", "/NODE/v1/ACMEREPO000001-coverpng"},
                                  {"status", 500},
                                  {"body", "{\"error\":\"boom\"}"},
                                  {"times", 1}});
    const std::string cover = utils::makeURI(domain, "ACMEREPO000001-coverpng");
    window->setSelectedAsset(cover);

    // The URI is kept even though resolving it failed, while the node stays the earlier one, so
    // asset and node disagree until the selection changes or is cleared.
    EXPECT_EQ(window->session().selectedAsset(), cover);
    ASSERT_TRUE(window->session().selectedNode().has_value()) << console();
    EXPECT_EQ(window->session().selectedNode()->id, "ACMEREPO000001-brochure");
    // The failure reaches the console as the status followed by the response body.
    EXPECT_NE(console().find("500, response body: {\"error\":\"boom\"}"), std::string::npos);
    // The menu still names the previous node, since it is built from the selected node and not
    // from the URI.
    apptest::withMenu(*window, [](QMenu* menu) {
        EXPECT_NE(apptest::findEntry(menu, {"Asset(Brochure)", "Change Asset..."}), nullptr);
    });

    // clearSelection empties both the asset and the node, whatever state they were left in.
    window->session().clearSelection();
    EXPECT_FALSE(window->session().selectedAsset().has_value());
    EXPECT_FALSE(window->session().selectedNode().has_value());
}

TEST_F(SelectionTest, ParentFailureIsReportedWithoutGoUpLine)
{
    signIn("alice");
    openWindow();
    // Only the parent's lookup fails; the node itself resolves, so the selection succeeds, the 403
    // is reported and the Go Up line is left out.
    apptest::cloud().addOverride({{"label", "repo"},
                                  {"path", "/NODE/v1/ACMEREPO000001-projects"},
                                  {"status", 403},
                                  {"body", "denied"},
                                  {"times", 1}});
    window->setSelectedAsset(utils::makeURI(domain, "ACMEREPO000001-brochure"));
    ASSERT_TRUE(window->session().selectedNode().has_value()) << console();
    const std::string console = apptest::consoleText(*window);
    EXPECT_NE(console.find("403, response body: denied"), std::string::npos) << console;
    EXPECT_EQ(console.find("Go Up"), std::string::npos) << console;
}

TEST_F(SelectionTest, SelectionStoredInThePreferencesIsRestoredAtStartUp)
{
    signIn("alice");
    const std::string uri = utils::makeURI(domain, "ACMEREPO000001-library");
    // openWindow takes the preferences to start with; "asset" with a "uri" is the stored
    // selection.
    openWindow({{"asset", {{"uri", uri}}}});
    // Kept at once, resolved once the window is up.
    EXPECT_EQ(window->session().selectedAsset(), uri);
    // The node is resolved after start-up, so the test polls for up to 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().selectedNode().has_value(); }, 20000)) << console();
    EXPECT_EQ(window->session().selectedNode()->name, "Library");
}

TEST_F(SelectionTest, UserInputNodePathDropsOnePairOfQuotes)
{
    // No signIn here: the dialog is exercised without any session.
    openWindow();
    // The handler given to modals.then receives the dialog opened by the following
    // userInputNodePath call; it checks title, label and preset, then enters a path wrapped in two
    // pairs of quotes.
    modals.then([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), "Check Path");
        EXPECT_EQ(input->labelText(), "Node Path:");
        EXPECT_EQ(input->textValue(), "preset");
        input->setTextValue("\"\"ACMEREPO000001/Projects\"\"");
        input->accept();
    });
    // Only the outer pair is stripped: ""path"" comes back as "path", quotes still on.
    EXPECT_EQ(window->userInputNodePath("Check Path", "Node Path:", "preset"), "\"ACMEREPO000001/Projects\"");

    // A rejected dialog yields nullopt, distinct from an accepted empty string.
    modals.then([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    EXPECT_EQ(window->userInputNodePath("Check Path", "Node Path:", ""), std::nullopt);
}

TEST_F(SelectionTest, HopToNeedsAProductionToken)
{
    signIn("alice");
    openWindow();
    const std::string url = "https://orra." + domain + "/jobs";
    apptest::cloud().clearLog();
    // Without a production token hopTo returns the URL unchanged and sends nothing to the token
    // API.
    EXPECT_EQ(window->hopTo(url), url);
    EXPECT_TRUE(apptest::cloud().requestLog("token-api").empty());

    // With a production sign-in, the link comes from the token service of the current domain.
    ASSERT_TRUE(SSO::TokenStorage(defaultDomains().front()).SetToken("production-token-1234"));
    const std::string hop = window->hopTo(url);
    EXPECT_NE(hop, url);
    EXPECT_EQ(apptest::cloud().requestLog("token-api").size(), 1u);
}
