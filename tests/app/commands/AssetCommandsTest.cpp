#include "app/commands/AssetCommands.h"
#include "app/commands/CommandContext.h"
#include "app/commands/NodeUpload.h"
#include "helpers/QVFiles.h"
#include "tests/app/support/WindowTest.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace guitest;

namespace {

class AssetCommandsTest : public apptest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        openSignedInWindow();
    }

    std::string writeLocal(const std::string& relative, const std::string& text)
    {
        const std::string path = QV::pathJoin({data.path(), "local", relative});
        EXPECT_TRUE(QV::mkdir(QV::parent_pathOf(path)));
        EXPECT_TRUE(QV::writeFileAtomic(path, text, 0644));
        return path;
    }

    int children(const std::string& nodeID)
    {
        return static_cast<int>(api().Search()->GetChildren(nodeID).value.size());
    }
};

} // namespace

TEST_F(AssetCommandsTest, UploadFilesIntoAnExistingNodeReplacesItsContent)
{
    select("ACMEREPO000001-brochure");
    const int before = children("ACMEREPO000001-brochure");
    const std::string file = writeLocal("cover.png", "a new cover");

    ModalDriver driver;
    driver.then(pickFiles({file})).then(acceptDefault());
    NodeUpload::uploadFiles(context(), window.get());

    EXPECT_TRUE(driver.done());
    EXPECT_EQ(content("ACMEREPO000001-coverpng"), "a new cover");
    EXPECT_EQ(children("ACMEREPO000001-brochure"), before);
    EXPECT_NE(console().find("Uploading Files:\n\t" + file + " -> ACMEREPO000001/Projects/Brochure/cover.png"),
              std::string::npos)
        << console();
}

TEST_F(AssetCommandsTest, UploadFolderRecreatesThreeLevelsWithTheirContent)
{
    select("ACMEREPO000001-empty");
    writeLocal("top/a.txt", "A");
    writeLocal("top/sub/b.txt", "B");
    writeLocal("top/sub/deeper/c txt.md", "C");

    ModalDriver driver;
    driver.then(pickFolder(QV::pathJoin({data.path(), "local", "top"}))).then(acceptDefault());
    testing::internal::CaptureStdout();
    NodeUpload::uploadFolder(context(), window.get());
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(driver.done());
    const std::string base = "ACMEREPO000001/Projects/Empty/top";
    EXPECT_EQ(content(base + "/a.txt"), "A") << printed << console();
    EXPECT_EQ(content(base + "/sub/b.txt"), "B");
    EXPECT_EQ(content(base + "/sub/deeper/c%20txt.md"), "C");
    EXPECT_NE(printed.find("ensure parent: " + base + "/sub/deeper\nupload file: " + base + "/sub/deeper/c txt.md\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(console().find(" -> " + base + "/sub/b.txt"), std::string::npos) << console();
}

TEST_F(AssetCommandsTest, CloneProposesTheCopyNameNextToTheOriginal)
{
    select("ACMEREPO000001-brochurepdf");
    std::string proposed;
    ModalDriver driver;
    driver.then(acceptDefault(&proposed));
    AssetCommands::cloneNode(context());

    EXPECT_EQ(proposed, "brochure_copy.pdf");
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
    ModalDriver driver;
    driver.then(acceptText("\"ACMEREPO000001-empty\""));
    AssetCommands::moveNode(context());
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-coverpng").value.parentId, "ACMEREPO000001-empty");
    EXPECT_NE(console().find("Moved node: "), std::string::npos) << console();

    driver.then(acceptText("cover-moved.png"));
    AssetCommands::renameNode(context());
    const auto renamed = api().Repo()->GetNodeInfo("ACMEREPO000001-coverpng");
    EXPECT_EQ(renamed.value.name, "cover-moved.png");
    EXPECT_EQ(renamed.value.path, "ACMEREPO000001/Projects/Empty/cover-moved.png");

    // A name that climbs out of the folder is refused before anything is sent.
    driver.then(acceptText("../escaped.png"));
    AssetCommands::renameNode(context());
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-coverpng").value.name, "cover-moved.png");
    EXPECT_NE(console().find("Not a valid node name: \"../escaped.png\""), std::string::npos) << console();
    EXPECT_TRUE(driver.done());
}

TEST_F(AssetCommandsTest, DeleteAnsweredNoDeletesNothing)
{
    select("ACMEREPO000001-logosvg");
    std::string question;
    ModalDriver driver;
    driver.then(answerMessage(QMessageBox::No, &question));
    AssetCommands::deleteNode(context());

    EXPECT_EQ(question, "Sure you want to delete following node?\n\tlogo.svg\n\tACMEREPO000001/Library/logo.svg"
                        "\n\tACMEREPO000001-logosvg");
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-logosvg").httpCode, 200);
    EXPECT_EQ(console().find("Deleted node"), std::string::npos);

    driver.then(answerMessage(QMessageBox::Yes));
    AssetCommands::deleteNode(context());
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001-logosvg").httpCode, 404);
    EXPECT_NE(console().find("Deleted node: ACMEREPO000001-logosvg YES"), std::string::npos) << console();
}

TEST_F(AssetCommandsTest, LevelUpStopsAtTheRoot)
{
    select("ACMEREPO000001-brochure");
    AssetCommands::levelUp(context());
    ASSERT_TRUE(window->session().selectedNode().has_value());
    EXPECT_EQ(window->session().selectedNode()->id, "ACMEREPO000001-projects");

    select("ACMEREPO000001-root");
    clearConsole();
    AssetCommands::levelUp(context());
    EXPECT_EQ(console(), "You're at root already!");
    EXPECT_TRUE(waitForToast("You're at root already!"));
    EXPECT_EQ(window->session().selectedNode()->id, "ACMEREPO000001-root");
}

TEST_F(AssetCommandsTest, GetLockNamesTheOwnerOrItsIDWhenItCannotBeLookedUp)
{
    select("ACMEREPO000001-coverpng");
    clearConsole();
    AssetCommands::getLock(context());
    EXPECT_EQ(console(), "is not locked");

    select("ACMEREPO000001-notestxt");
    apptest::cloud().addOverride({{"label", "search"},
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
    ModalDriver driver;
    driver.then(acceptText("New Folder"));
    AssetCommands::createSubFolder(context());
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001/Projects/New%20Folder").value.nodeType, "Folder");
    EXPECT_NE(console().find("Subfolder created: ACMEREPO000001/Projects/New%20Folder"), std::string::npos)
        << console();

    driver.then(acceptText(".."));
    AssetCommands::createSubFolder(context());
    EXPECT_NE(console().find("Not a valid node name: \"..\""), std::string::npos);
    EXPECT_TRUE(driver.done());

    // Signed-in links through the token service, opened by the stand-in browser.
    AssetCommands::revealInBrowser(context());
    AssetCommands::viewOnline(context());
    ASSERT_EQ(browser.urls.size(), 2u);
    for (const QUrl& link : browser.urls)
        EXPECT_TRUE(link.path().startsWith("/__hop/")) << link.toString().toStdString();
    const auto hops = apptest::cloud().requestLog("token-api");
    std::string bodies;
    for (const auto& entry : hops)
        bodies += entry.value("body", "") + "\n";
    EXPECT_NE(bodies.find("jobs?pathid=ACMEREPO000001-projects"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("viewer.html?documentUrl=ACMEREPO000001-projects"), std::string::npos) << bodies;
}

TEST_F(AssetCommandsTest, GoToTakesAnIDOrAURIAndRefusesDotParts)
{
    ModalDriver driver;
    driver.then(acceptText("\"ACMEREPO000001-brochure\""));
    AssetCommands::goTo(context());
    EXPECT_EQ(window->session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-brochure")));

    driver.then(acceptText(uri("ACMEREPO000001-library")));
    AssetCommands::goTo(context());
    EXPECT_EQ(window->session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-library")));

    driver.then(acceptText("../../LOCK/v1/ACMEREPO000001-notestxt"));
    AssetCommands::goTo(context());
    EXPECT_EQ(window->session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-library")));
    EXPECT_NE(console().find("Not a valid node ID or path: \"../../LOCK/v1/ACMEREPO000001-notestxt\""),
              std::string::npos);
    EXPECT_TRUE(driver.done());
}

// An asset that never resolved names no node: the commands that act on one send nothing and say why.
TEST_F(AssetCommandsTest, AnUnresolvedSelectionSendsNothing)
{
    window->setSelectedAsset(uri("NOSUCHNODE000"));
    ASSERT_EQ(window->session().selectedAsset(), std::optional<std::string>(uri("NOSUCHNODE000")));
    ASSERT_FALSE(window->session().selectedNode().has_value());
    const int before = children("ACMEREPO000001-brochure");
    apptest::cloud().clearLog();

    const std::pair<const char*, void (*)(const CommandContext&)> commands[] = {
        {"Create Sub Folder", AssetCommands::createSubFolder},
        {"Delete Node", AssetCommands::deleteNode},
        {"Clone", AssetCommands::cloneNode},
        {"Move", AssetCommands::moveNode},
        {"Rename", AssetCommands::renameNode},
    };
    for (const auto& [title, command] : commands) {
        ModalDriver driver; // no dialog may open: any would stay unanswered and fail the test by its time-out
        command(context());
        EXPECT_NE(console().find(std::string(title) +
                                 ": the selected asset was never resolved by the repository service, nothing was sent"),
                  std::string::npos)
            << title << "\n"
            << console();
    }
    EXPECT_TRUE(apptest::cloud().requestLog("repo").empty());
    EXPECT_EQ(children("ACMEREPO000001-brochure"), before);
}

TEST_F(AssetCommandsTest, GoToAcceptsTheCopiedUpperCaseSpelling)
{
    ModalDriver driver;
    driver.then(acceptText("https://repo." + domain + "/CONTENT/v0/ACMEREPO000001-brochure"));
    AssetCommands::goTo(context());
    EXPECT_EQ(window->session().selectedAsset(), std::optional<std::string>(uri("ACMEREPO000001-brochure")));
    ASSERT_TRUE(window->session().selectedNode().has_value());
    EXPECT_EQ(window->session().selectedNode()->id, "ACMEREPO000001-brochure");
}

// A command waiting for a slow answer shows what it waits for; Cancel ends it at once with the failure text, and
// the next command works.
TEST_F(AssetCommandsTest, ASlowCallShowsTheBusyLineAndCancelEndsIt)
{
    select("ACMEREPO000001-logosvg");
    apptest::cloud().addOverride({{"label", "repo"}, {"delayMs", 10000}, {"times", 1}});
    auto* line = window->findChild<QWidget*>("busyLine");
    ASSERT_NE(line, nullptr);
    std::string busy;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!busy.empty() || !line->isVisible())
            return;
        busy = line->findChild<QLabel*>("busyText")->text().toStdString();
        QTest::mouseClick(line->findChild<QPushButton*>("busyCancel"), Qt::LeftButton);
    });
    watch.start(20);
    AssetCommands::deleteNode(context());
    watch.stop();

    EXPECT_EQ(busy.rfind("Waiting for repo." + domain + " … ", 0), 0u) << busy;
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(waitForToast("Request to repo." + domain + " cancelled")) << console();
    EXPECT_EQ(console().find("Deleted node"), std::string::npos);

    std::string question;
    ModalDriver driver;
    driver.then(answerMessage(QMessageBox::No, &question));
    AssetCommands::deleteNode(context());
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(question.rfind("Sure you want to delete following node?", 0), 0u) << question;
}
