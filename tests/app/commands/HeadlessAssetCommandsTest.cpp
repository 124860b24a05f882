// The node commands of the "Asset(...)" submenu on a session model and a scripted interface, against the local
// platform: no window, so they run in the sanitizer tree too.
#include "app/commands/AssetCommands.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandSupport.h"
#include "tests/app/commands/ScriptedUI.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace commandstest;

namespace {

// Calls the base SetUp before openSession, so every test starts with a session already open and
// can select nodes right away.
class AssetCommandsTest : public SessionCommandsTest {
protected:
    void SetUp() override
    {
        SessionCommandsTest::SetUp();
        openSession();
    }

    int children(const std::string& nodeID)
    {
        // Counts the direct children that the search service reports for nodeID. The size is
        // narrowed to int so that counts taken before and after the commands can be compared.
        return static_cast<int>(api().Search()->GetChildren(nodeID).value.size());
    }
};

} // namespace

// Accepting the default takes the proposed name. That name puts "_copy" before the extension:
// "brochure.pdf" becomes "brochure_copy.pdf". The copy is then looked up by path in the original's
// own folder, and the console line must name its new ID, path and name.
TEST_F(AssetCommandsTest, CloneProposesTheCopyNameNextToTheOriginal)
{
    select("ACMEREPO000001-brochurepdf");
    ui.acceptDefault();
    AssetCommands::cloneNode(context());

    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked.back().text, "brochure_copy.pdf");
    const auto copy = api().Repo()->GetNodeInfo("ACMEREPO000001/Projects/Brochure/brochure_copy.pdf");
    ASSERT_EQ(copy.httpCode, 200);
    EXPECT_NE(console().find("Created node: id: " + copy.value.id +
                             "\npath: ACMEREPO000001/Projects/Brochure/"
                             "brochure_copy.pdf\nname: brochure_copy.pdf\n"),
              std::string::npos)
        << console();
}

TEST_F(AssetCommandsTest, MoveAndRenameChangeTheNode)
{
    select("ACMEREPO000001-coverpng");
    // The answer is typed with quotes around the ID; moveNode still resolves it to the target
    // folder.
    ui.answer("\"ACMEREPO000001-empty\"");
    AssetCommands::moveNode(context());
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-coverpng").value.parentId, "ACMEREPO000001-empty");
    EXPECT_NE(console().find("Moved node: "), std::string::npos) << console();

    // Renaming after the move checks that the new path follows both steps: Empty is the parent and
    // cover-moved.png is the name.
    ui.answer("cover-moved.png");
    AssetCommands::renameNode(context());
    const auto renamed = api().Repo()->GetNodeInfo("ACMEREPO000001-coverpng");
    EXPECT_EQ(renamed.value.name, "cover-moved.png");
    EXPECT_EQ(renamed.value.path, "ACMEREPO000001/Projects/Empty/cover-moved.png");

    // A name that climbs out of the folder is refused before anything is sent.
    ui.answer("../escaped.png");
    AssetCommands::renameNode(context());
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-coverpng").value.name, "cover-moved.png");
    EXPECT_NE(console().find("Not a valid node name: \"../escaped.png\""), std::string::npos) << console();
    // The script is checked after both renames, so the refused name was consumed as an answer even
    // though nothing was sent.
    EXPECT_TRUE(ui.done());
}

// Answering no leaves the node at HTTP 200 and prints no "Deleted node" line. Answering yes on a
// second run removes it, so the lookup returns 404. The single question lists name, path and ID,
// each on its own tab-indented line.
TEST_F(AssetCommandsTest, DeleteAnsweredNoDeletesNothing)
{
    select("ACMEREPO000001-logosvg");
    ui.no();
    AssetCommands::deleteNode(context());

    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked.back().kind, "confirm");
    EXPECT_EQ(ui.asked.back().title, "deleteNodeQuestion");
    EXPECT_EQ(ui.asked.back().text,
              "Sure you want to delete following node?\n\tlogo.svg\n\tACMEREPO000001/Library/logo.svg"
              "\n\tACMEREPO000001-logosvg");
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-logosvg").httpCode, 200);
    EXPECT_EQ(console().find("Deleted node"), std::string::npos);

    ui.yes();
    AssetCommands::deleteNode(context());
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-logosvg").httpCode, 404);
    EXPECT_NE(console().find("Deleted node: ACMEREPO000001-logosvg YES"), std::string::npos) << console();
}

TEST_F(AssetCommandsTest, LevelUpStopsAtTheRoot)
{
    select("ACMEREPO000001-brochure");
    // levelUp moves the selection to the parent node: Brochure becomes Projects.
    AssetCommands::levelUp(context());
    ASSERT_TRUE(session().selectedNode().has_value());
    EXPECT_EQ(session().selectedNode()->id, "ACMEREPO000001-projects");

    select("ACMEREPO000001-root");
    // Clearing first lets the exact equality below see only what levelUp printed at the root,
    // where the selection must stay unchanged.
    clearConsole();
    AssetCommands::levelUp(context());
    EXPECT_EQ(console(), "You're at root already!");
    EXPECT_TRUE(toasted("You're at root already!"));
    EXPECT_EQ(session().selectedNode()->id, "ACMEREPO000001-root");
}

TEST_F(AssetCommandsTest, GetLockNamesTheOwnerOrItsIDWhenItCannotBeLookedUp)
{
    select("ACMEREPO000001-coverpng");
    clearConsole();
    // cover.png has no lock, so only the short message is printed.
    AssetCommands::getLock(context());
    EXPECT_EQ(console(), "is not locked");

    select("ACMEREPO000001-notestxt");
    // For one search POST, the cloud answers 503. The owner of notes.txt therefore cannot be
    // looked up, and the line falls back to the owner's raw ID followed by a comma.
    sCloud->addOverride({{"label", "search"},
                         {"method", "POST"},
                         {"path", "/_kivo/search/nodes/all/_search"},
                         {"status", 503},
                         {"body", "{\"error\":\"busy\"}"},
                         {"times", 1}});
    clearConsole();
    AssetCommands::getLock(context());
    EXPECT_EQ(console(), "is locked by:\n00ubob00000000000002,\n");
}

TEST_F(AssetCommandsTest, CreateSubFolderAndTheBrowserLinks)
{
    select("ACMEREPO000001-projects");
    ui.answer("New Folder");
    AssetCommands::createSubFolder(context());
    // The space in the typed name appears as %20 in the node's path, both in the lookup and in the
    // console line.
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001/Projects/New%20Folder").value.nodeType, "Folder");
    EXPECT_NE(console().find("Subfolder created: ACMEREPO000001/Projects/New%20Folder"), std::string::npos)
        << console();

    ui.answer("..");
    AssetCommands::createSubFolder(context());
    EXPECT_NE(console().find("Not a valid node name: \"..\""), std::string::npos);
    EXPECT_TRUE(ui.done());

    // Signed-in links through the token service, opened by the stand-in browser.
    AssetCommands::revealInBrowser(context());
    // createSubFolder did not change the selection, so both links are built for Projects.
    AssetCommands::viewOnline(context());
    ASSERT_EQ(ui.links.size(), 2u);
    for (const std::string& link : ui.links)
        EXPECT_TRUE(QUrl(QString::fromStdString(link)).path().startsWith("/__hop/")) << link;
    // The bodies of all token-api requests are joined so that each expected target can be searched
    // once. The reveal link asks for a jobs page filtered by path ID, and view asks for the viewer
    // with the node as the document.
    const auto hops = sCloud->requestLog("token-api");
    std::string bodies;
    for (const auto& entry : hops)
        bodies += entry.value("body", "") + "\n";
    EXPECT_NE(bodies.find("jobs?pathid=ACMEREPO000001-projects"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("viewer.html?documentUrl=ACMEREPO000001-projects"), std::string::npos) << bodies;
}

TEST_F(AssetCommandsTest, GoToTakesAnIDOrAURIAndRefusesDotParts)
{
    // goTo takes a quoted node ID, then a full URI. Each one becomes the selected asset, in the
    // same form that uri() produces for that ID.
    ui.answer("\"ACMEREPO000001-brochure\"");
    AssetCommands::goTo(context());
    EXPECT_EQ(session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-brochure")));

    ui.answer(uri("ACMEREPO000001-library"));
    AssetCommands::goTo(context());
    EXPECT_EQ(session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-library")));

    // A path with dot parts is refused, so the selection stays at the library selected just
    // before.
    ui.answer("../../LOCK/v1/ACMEREPO000001-notestxt");
    AssetCommands::goTo(context());
    EXPECT_EQ(session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-library")));
    EXPECT_NE(console().find("Not a valid node ID or path: \"../../LOCK/v1/ACMEREPO000001-notestxt\""),
              std::string::npos);
    EXPECT_TRUE(ui.done());
}

// An asset that never resolved names no node: the commands that act on one send nothing and say why.
TEST_F(AssetCommandsTest, AnUnresolvedSelectionSendsNothing)
{
    // The URI names a node that does not exist, so the asset is stored but no node resolves.
    Commands::selectAsset(context(), uri("NOSUCHNODE000"));
    ASSERT_EQ(session().selectedAsset(), std::optional<std::string>(uri("NOSUCHNODE000")));
    ASSERT_FALSE(session().selectedNode().has_value());
    const int before = children("ACMEREPO000001-brochure");
    // The log is cleared here so that the empty repo log at the end can only reflect requests made
    // by the commands below.
    sCloud->clearLog();

    // Each entry pairs the title that the command prints in its refusal with the command itself.
    const std::pair<const char*, void (*)(const CommandContext&)> commands[] = {
        {"Create Sub Folder", AssetCommands::createSubFolder},
        {"Delete Node", AssetCommands::deleteNode},
        {"Clone", AssetCommands::cloneNode},
        {"Move", AssetCommands::moveNode},
        {"Rename", AssetCommands::renameNode},
    };
    for (const auto& [title, command] : commands) {
        // No question may come: the script has no answer for any.
        command(context());
        EXPECT_NE(console().find(std::string(title) +
                                 ": the selected asset was never resolved by the repository service, nothing was sent"),
                  std::string::npos)
            << title << "\n"
            << console();
    }
    // The empty repo log and the unchanged child count of Brochure together show that none of the
    // five commands reached the repository.
    EXPECT_TRUE(sCloud->requestLog("repo").empty());
    EXPECT_EQ(children("ACMEREPO000001-brochure"), before);
}

TEST_F(AssetCommandsTest, GoToAcceptsTheCopiedUpperCaseSpelling)
{
    // The URI is pasted with an https repo host and the path spelled CONTENT/v0 in upper case. It
    // is normalised to the same asset URI as the plain ID, and the node resolves.
    ui.answer("https://repo." + mDomain + "/CONTENT/v0/ACMEREPO000001-brochure");
    AssetCommands::goTo(context());
    EXPECT_EQ(session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-brochure")));
    ASSERT_TRUE(session().selectedNode().has_value());
    EXPECT_EQ(session().selectedNode()->id, "ACMEREPO000001-brochure");
}
