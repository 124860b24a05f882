#include "app/commands/AssetCommands.h"
#include "app/commands/AssetMenu.h"
#include "app/commands/CommandContext.h"
#include "app/commands/DiagnosticsCommands.h"
#include "app/commands/NodeUpload.h"
#include "app/commands/UserCommands.h"
#include "helpers/QVFiles.h"
#include "tests/app/support/WindowTest.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

using namespace guitest;

// Commands wait for the platform off the GUI thread: the window paints, the busy line says what is waited for,
// and Cancel (a real click) ends the command with its failure text.
namespace {

// Clicks the busy line's Cancel once it shows a text that `ready` accepts, and keeps that text.
class CancelWhenBusy {
public:
    CancelWhenBusy(HomeWindow& window, std::function<bool(const std::string&)> ready)
    {
        auto* line = window.findChild<QWidget*>("busyLine");
        auto* text = line ? line->findChild<QLabel*>("busyText") : nullptr;
        auto* cancel = line ? line->findChild<QPushButton*>("busyCancel") : nullptr;
        QObject::connect(&mTimer, &QTimer::timeout, [this, line, text, cancel, ready] {
            if (!line || clicked || !line->isVisible() || !ready(text->text().toStdString()))
                return;
            said = text->text().toStdString();
            clicked = true;
            const QPoint at = cancel->mapToGlobal(cancel->rect().center());
            QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        });
        mTimer.start(20);
    }

    std::string said;
    bool clicked = false;

private:
    QTimer mTimer;
};

class WaitingCommandsTest : public apptest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        openSignedInWindow();
    }

    std::string writeLocal(const std::string& name, size_t bytes, char fill)
    {
        const std::string path = QV::pathJoin({data.path(), "local", name});
        EXPECT_TRUE(QV::mkdir(QV::parent_pathOf(path)));
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, fill);
        for (size_t left = bytes; left > 0; left -= std::min(left, block.size()))
            out.write(block.data(), static_cast<std::streamsize>(std::min(left, block.size())));
        return path;
    }
};

} // namespace

TEST_F(WaitingCommandsTest, CommandsOfEverySubmenuShowTheBusyLineAndCancel)
{
    select("ACMEREPO000001-brochure");
    struct Case {
        const char* name;
        const char* label;
        std::function<void()> command;
        std::string toast; // empty: the command ends with `console` instead
        std::string console;
    };
    const std::string d = domain;
    const Case cases[] = {
        {"Organizations (IAM)", "iam", [this] { UserCommands::organizationsIAM(context()); },
         "Request to iam." + d + " cancelled", ""},
        {"My Orra Organizations", "search", [this] { UserCommands::myOrraOrganizations(context()); },
         "Request to search." + d + " cancelled", ""},
        {"My Sessions...", "proxy", [this] { DiagnosticsCommands::mySessions(context()); }, "Failed to get sessions!",
         ""},
        {"Go to", "repo",
         [this] {
             ModalDriver driver;
             driver.then(acceptText("ACMEREPO000001-library"));
             AssetCommands::goTo(context());
         },
         "Request to repo." + d + " cancelled", ""},
        // The scan's threads stop with it: no organization is listed.
        {"My Organizations on *all clusters*", "search",
         [this] { UserCommands::myOrganizationsOnAllClusters(context()); }, "",
         "\nMy Organizations on All Cluster Domains:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearConsole();
        apptest::cloud().addOverride({{"label", c.label}, {"delayMs", 10000}, {"times", 1}});
        const std::string waiting = std::string("Waiting for ") + c.label + "." + d + " … ";
        CancelWhenBusy canceller(*window, [&](const std::string& text) { return text.rfind(waiting, 0) == 0; });
        c.command();
        EXPECT_TRUE(canceller.clicked);
        EXPECT_EQ(canceller.said.rfind(waiting, 0), 0u) << canceller.said;
        if (!c.toast.empty())
            EXPECT_TRUE(waitForToast(c.toast)) << console();
        else
            EXPECT_EQ(console(), c.console);
        apptest::cloud().clearOverrides();
    }
    // Nothing is held once the commands are over: the next one runs to its end.
    clearConsole();
    UserCommands::organizationsIAM(context());
    EXPECT_NE(console().find("Organizations:"), std::string::npos) << console();
    // The cancelled "Go to" kept the earlier node.
    ASSERT_TRUE(window->session().selectedNode().has_value());
    EXPECT_EQ(window->session().selectedNode()->id, "ACMEREPO000001-brochure");
}

// Closing the window while a command waits stops the request: the command ends with its failure and asks nothing
// more, and the preferences are written.
TEST_F(WaitingCommandsTest, ClosingTheWindowEndsAWaitingCommand)
{
    select("ACMEREPO000001-logosvg");
    apptest::cloud().addOverride({{"label", "repo"}, {"delayMs", 20000}, {"times", 1}});
    auto* line = window->findChild<QWidget*>("busyLine");
    ASSERT_NE(line, nullptr);
    bool closed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!closed && line->isVisible()) {
            closed = true;
            window->close();
        }
    });
    watch.start(20);
    ModalDriver driver; // the delete question must not come: it would stay unanswered
    AssetCommands::deleteNode(context());
    watch.stop();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(console().find("Request to repo." + domain + " cancelled"), std::string::npos) << console();
    EXPECT_EQ(console().find("Deleted node"), std::string::npos);
    const std::string prefs = QV::readFileContent(
        QV::pathJoin({data.path(), "Kivo", "kivoSSO.app", "kivoSSO_Prefs.json.txt"}));
    EXPECT_NE(prefs.find("ACMEREPO000001-logosvg"), std::string::npos) << prefs;
}

// A large upload shows bytes and percent; Cancel ends the whole upload: the file is not reported as uploaded, its
// content is not replaced, and the next file is not even created.
TEST_F(WaitingCommandsTest, ALargeUploadShowsProgressAndCancelEndsTheWholeUpload)
{
    select("ACMEREPO000001-brochure");
    const std::string big = writeLocal("upload/big.bin", 48u << 20, 'b');
    const std::string small = writeLocal("upload/small.txt", 10, 's');
    // The storage host reads nothing for a while: the upload fills the connection's buffers and then waits.
    apptest::cloud().addOverride({{"label", "storage"}, {"method", "PUT"}, {"delayMs", 20000}, {"times", 1}});

    CancelWhenBusy canceller(*window, [](const std::string& text) {
        return text.find("%)") != std::string::npos && text.find(" 0 B of") == std::string::npos;
    });
    ModalDriver driver;
    driver.then(pickFiles({big, small})).then(acceptDefault());
    NodeUpload::uploadFiles(context(), window.get());
    EXPECT_TRUE(driver.done());
    ASSERT_TRUE(canceller.clicked);
    EXPECT_EQ(canceller.said.rfind("Uploading to storage." + domain + " … ", 0), 0u) << canceller.said;
    EXPECT_NE(canceller.said.find(" of 48.0 MiB ("), std::string::npos) << canceller.said;

    EXPECT_TRUE(waitForToast("Request to storage." + domain + " cancelled")) << console();
    EXPECT_EQ(console().find(" -> "), std::string::npos) << console();
    EXPECT_NE(content("ACMEREPO000001/Projects/Brochure/big.bin").size(), size_t(48u << 20));
    EXPECT_EQ(api().Repo()->GetNodeInfo("ACMEREPO000001/Projects/Brochure/small.txt").httpCode, 404);
}

// Submenus whose entries need the platform fill in when the answer comes; the open menu is never held.
TEST_F(WaitingCommandsTest, LevelDownFillsInWhenTheAnswerComes)
{
    select("ACMEREPO000001-brochure");
    apptest::cloud().addOverride({{"label", "search"}, {"delayMs", 1500}, {"times", 1}});
    QMenu submenu;
    AssetMenu::fillLevelDown(context(), &submenu);
    ASSERT_EQ(submenu.actions().size(), 1);
    EXPECT_EQ(submenu.actions().front()->text().toStdString(), "Loading …");
    EXPECT_FALSE(submenu.actions().front()->isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([&] { return submenu.actions().size() == 3; }, 20000));
    QStringList names;
    for (QAction* action : submenu.actions())
        names << action->text();
    names.sort();
    EXPECT_EQ(names, QStringList({"brochure.pdf", "cover.png", "notes.txt"}));

    // A menu closed before the answer takes no entries and nothing breaks.
    apptest::cloud().addOverride({{"label", "search"}, {"delayMs", 1500}, {"times", 1}});
    auto* gone = new QMenu;
    AssetMenu::fillLevelDown(context(), gone);
    delete gone;
    const size_t before = apptest::cloud().requestLog("search").size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return apptest::cloud().requestLog("search").size() > before; }, 20000));
}
