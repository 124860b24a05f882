/*
 * GUI tests of the node commands against the cloud test double. They cover uploading files and a
 * folder tree into the selected node, and deleting a node whose request is held back so the busy
 * line and its Cancel button can be exercised. SetUp opens a signed-in window for every test.
 * Files to upload are written under the test's data folder, and results are read back from the API
 * and the console.
 */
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

    // Writes text to <data>/local/<relative>, creating the parent folders, and returns the full
    // path to hand to the file or folder picker.
    std::string writeLocal(const std::string& relative, const std::string& text)
    {
        const std::string path = QV::pathJoin({data.path(), "local", relative});
        EXPECT_TRUE(QV::mkdir(QV::parent_pathOf(path)));
        EXPECT_TRUE(QV::writeFileAtomic(path, text, 0644));
        return path;
    }

    // Child count as listed by the search API, read directly rather than from the window.
    int children(const std::string& nodeID)
    {
        return static_cast<int>(api().Search()->GetChildren(nodeID).value.size());
    }
};

} // namespace

// cover.png matches a child the brochure node already has, so the upload overwrites that node: its
// content changes while the child count stays the same.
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
    // The space in the name checks escaping: the stored node path holds %20, while the printed
    // steps show the raw name.
    writeLocal("top/sub/deeper/c txt.md", "C");

    ModalDriver driver;
    driver.then(pickFolder(QV::pathJoin({data.path(), "local", "top"}))).then(acceptDefault());
    // stdout is captured because the folder upload prints its 'ensure parent' and 'upload file'
    // steps there, not to the window console.
    testing::internal::CaptureStdout();
    NodeUpload::uploadFolder(context(), window.get());
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(driver.done());
    const std::string base = "ACMEREPO000001/Projects/Empty/top";
    EXPECT_EQ(content(base + "/a.txt"), "A") << printed << console();
    EXPECT_EQ(content(base + "/sub/b.txt"), "B");
    EXPECT_EQ(content(base + "/sub/deeper/c%20txt.md"), "C");
    // The deepest folder is ensured immediately before its file is uploaded, both lines adjacent
    // in the output.
    EXPECT_NE(printed.find("ensure parent: " + base + "/sub/deeper\nupload file: " + base + "/sub/deeper/c txt.md\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(console().find(" -> " + base + "/sub/b.txt"), std::string::npos) << console();
}

// A command waiting for a slow answer shows what it waits for; Cancel ends it at once with the failure text, and
// the next command works.
TEST_F(AssetCommandsTest, ASlowCallShowsTheBusyLineAndCancelEndsIt)
{
    select("ACMEREPO000001-logosvg");
    // Only the next repo request is delayed, by 10 s, so the busy line is sure to show and Cancel
    // has to end the wait.
    apptest::cloud().addOverride({{"label", "repo"}, {"delayMs", 10000}, {"times", 1}});
    auto* line = window->findChild<QWidget*>("busyLine");
    ASSERT_NE(line, nullptr);
    std::string busy;
    // Polls every 20 ms while deleteNode runs. On the first tick that finds the busy line visible,
    // it records the label text and clicks Cancel. Once busy is set, later ticks do nothing, so
    // Cancel is clicked once.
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

    // rfind(prefix, 0) == 0 is a prefix test; the text after the ellipsis varies.
    EXPECT_EQ(busy.rfind("Waiting for repo." + domain + " … ", 0), 0u) << busy;
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(waitForToast("Request to repo." + domain + " cancelled")) << console();
    // After Cancel, the delete never reports success.
    EXPECT_EQ(console().find("Deleted node"), std::string::npos);

    // A second delete reaching its confirmation question, answered No, shows commands work again
    // after a cancel.
    std::string question;
    ModalDriver driver;
    driver.then(answerMessage(QMessageBox::No, &question));
    AssetCommands::deleteNode(context());
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(question.rfind("Sure you want to delete following node?", 0), 0u) << question;
}
