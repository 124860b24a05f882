/*
 * Runs the home window inside the test process with no platform behind it. Each test writes the
 * preferences the window reads at start-up into a fresh data folder. It then checks widgets found
 * by object name, the session model, the console text and the preferences file the window writes
 * back. Some tests change process-wide state, such as folder permissions, the file-size limit or a
 * signal handler, and set it back within the test. Dialogs are answered either by a timer that
 * polls for the active modal widget or by a ModalDriver given its answers in advance.
 */
#include "app/HomeWindow.h"
#include "app/LaunchOptions.h"
#include "app/QtConsole.h"
#include "app/commands/CommandDialogs.h"
#include "sso/LoginDialog.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AccessibleNames.h"
#include "tests/app/support/AppTestSupport.h"
#include "tests/guisupport/ModalDriver.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include "helpers/QVFiles.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

// The window without a platform: domains on loopback ports where nothing listens, so every request is
// refused at once and nothing leaves the machine.
namespace {

class HomeWindowTest : public ::testing::Test {
protected:
    HomeWindowTest()
        : dataHome("XDG_DATA_HOME", data.path())
        , updateFeed("KIVO_UPDATE_FEED_URL", "https://localhost:1/feed/")
    {
        apptest::app();
    }

    // The data folder is the one XDG_DATA_HOME points to, so the window reads what is written
    // here.
    void writePrefs(const nlohmann::json& prefs) { apptest::writePrefs(data.path(), prefs); }

    // Reads the same file the window saves. nlohmann's parse throws when the file is missing or
    // not valid JSON.
    nlohmann::json readPrefs()
    {
        return nlohmann::json::parse(
            QV::readFileContent(QV::pathJoin({data.path(), "Kivo", "kivoSSO.app", "kivoSSO_Prefs.json.txt"})));
    }

    // Looks up a named child. A missing child is recorded as a failure with its name, and null is
    // returned.
    template <typename T>
    T* child(HomeWindow& window, const char* name)
    {
        T* found = window.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    testsupport::TempDir data;
    testsupport::ScopedEnv dataHome;
    // The start-up update check goes to a loopback port where nothing listens.
    testsupport::ScopedEnv updateFeed;
};

} // namespace

namespace {

// Mapped image-format plug-ins of this process.
QStringList imagePlugins()
{
    // The last space-separated field of a maps line is the mapped file's path. One library shows
    // up in several mappings, so each path is added only once.
    QStringList found;
    for (const QString& line : QString::fromStdString(QV::readFileContent("/proc/self/maps")).split('\n')) {
        if (line.contains("/imageformats/") && !found.contains(line.section(' ', -1)))
            found << line.section(' ', -1);
    }
    return found;
}

} // namespace

// The compiled-in faces really resolve (glyphs included), the logo comes at the screen's pixel ratio, and
// decoding them loads no image plug-in. First in the file, while no other test has loaded one.
TEST_F(HomeWindowTest, BundledFontsAndPicturesAreShownWithoutImagePlugins)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    const QStringList pluginsBefore = imagePlugins();
    HomeWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Any image plug-in mapped while the window was built and shown would appear in the new list.
    EXPECT_EQ(imagePlugins(), pluginsBefore);

    EXPECT_EQ(QFontInfo(QApplication::font()).family(), "Delius");
    const QFont consoleFont = child<QtConsole>(window, "console")->currentFont();
    EXPECT_EQ(QFontInfo(consoleFont).family(), "Iosevka");
    // inFontUcs4 shows that the face really has the glyph, and equal advances for 'i' and 'M' show
    // that the face in use is monospaced.
    EXPECT_TRUE(QFontMetrics(consoleFont).inFontUcs4('M'));
    EXPECT_EQ(QFontMetrics(consoleFont).horizontalAdvance('i'), QFontMetrics(consoleFont).horizontalAdvance('M'));

    // The logo is stored as 317 x 144 for a screen of ratio 2; on a lower one it comes scaled to that screen.
    const QPixmap logo = child<QLabel>(window, "logoLabel")->pixmap();
    // Example: at ratio 1 the logo is ceil(317/2) = 159 by 72; at 1.5 it is ceil(237.75) = 238 by
    // 108; at 2 or above it is 317 by 144.
    const qreal ratio = std::clamp(window.devicePixelRatioF(), 1.0, 2.0);
    EXPECT_EQ(logo.devicePixelRatio(), ratio);
    EXPECT_EQ(logo.size(), QSize(std::ceil(317 * ratio / 2), std::ceil(144 * ratio / 2)));
    const QIcon trash = child<QPushButton>(window, "deleteTokenButton")->icon();
    ASSERT_FALSE(trash.isNull());
    EXPECT_EQ(trash.availableSizes(), QList<QSize>{QSize(64, 64)}); // device pixels: 32 x 32 on screen
}

TEST_F(HomeWindowTest, StoredDomainOutsideTheListKeepsTheFirstItemShown)
{
    // The stored domain localhost:3 is not in the user's list.
    writePrefs({{"domain", "localhost:3"}, {"domainList", {"localhost:1", "localhost:2"}}});
    HomeWindow window;
    auto* selector = child<QComboBox>(window, "domainSelector");

    EXPECT_EQ(window.session().domain(), "localhost:3");
    // The selector holds the built-in domains followed by the user's two; localhost:3 is not added
    // to it.
    ASSERT_EQ(selector->count(), static_cast<int>(defaultDomains().size()) + 2);
    // Index 0 is shown even though the session's domain is localhost:3.
    EXPECT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(selector->itemText(selector->count() - 1), "localhost:2");
    EXPECT_EQ(window.windowTitle(), "Ri R2 Evozedovuz (localhost:3)");

    // Choosing the item already shown changes no index, so the stored domain stays current and nothing refreshes
    // (a refresh would list the token written here).
    ASSERT_TRUE(SSO::TokenStorage("localhost:3").SetToken("tok-written-later"));
    selector->setCurrentIndex(0);
    EXPECT_EQ(window.session().domain(), "localhost:3");
    EXPECT_FALSE(window.session().token().has_value());

    // Choosing a different item changes the index, so the domain switches and the title follows
    // it.
    selector->setCurrentIndex(selector->findText("localhost:1"));
    EXPECT_EQ(window.session().domain(), "localhost:1");
    EXPECT_EQ(window.windowTitle(), "Ri R2 Evozedovuz (localhost:1)");
}

TEST_F(HomeWindowTest, NoTokenShowsNotConnected)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    HomeWindow window;
    window.show();
    // Right after show() the label says the domain is being checked; the refresh finishes later.
    EXPECT_EQ(child<QLabel>(window, "statusLabel")->text(), QString::fromUtf8("Checking localhost:1 …"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.session().statusRefreshPending(); }, 20000));

    EXPECT_EQ(window.windowTitle(), "Ri R2 Evozedovuz (localhost:1)");
    EXPECT_EQ(child<QLabel>(window, "statusLabel")->text(), QString::fromUtf8("💔  Not connected."));
    EXPECT_EQ(child<QPushButton>(window, "signInButton")->text(), "Sign In ...");
    EXPECT_FALSE(child<QPushButton>(window, "deleteTokenButton")->isEnabled());
    const QString console = child<QtConsole>(window, "console")->toPlainText();
    EXPECT_TRUE(console.startsWith("=== ")) << console.toStdString();
    // The console starts with a heading framed by "===" and, with no stored token, ends with the
    // token line.
    EXPECT_TRUE(console.endsWith(" ===\nToken: null\n")) << console.toStdString();
    EXPECT_FALSE(console.contains("Server is available"));
    EXPECT_FALSE(window.session().token().has_value());
}

TEST_F(HomeWindowTest, UnreachableDomainAtSignInSaysSoAndOpensNoDialog)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    HomeWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The platform is asked on a worker; the message comes when it has answered.
    QString shown;
    // The message box is modal and opened from the event loop. A 20 ms timer finds it as the
    // active modal widget, records its text and accepts it, while qWaitFor keeps the loop running.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        box->accept();
    });
    poll.start(20);
    QTest::mouseClick(child<QPushButton>(window, "signInButton"), Qt::LeftButton);
    // The button stays disabled while the worker asks the platform.
    EXPECT_FALSE(child<QPushButton>(window, "signInButton")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(shown, "Cloud Service is unreachable, please check your network connection");
    EXPECT_TRUE(child<QPushButton>(window, "signInButton")->isEnabled());
    // No login dialog was created after the refusal.
    EXPECT_EQ(window.findChild<SSO::LoginDialog*>("loginDialog"), nullptr);
}

TEST_F(HomeWindowTest, ConsoleLinksSelectTheNodeOfTheCurrentDomain)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    HomeWindow window;
    window.appendToConsole("\tnodeId: [N-42](N-42)\n");
    auto* console = child<QtConsole>(window, "console");
    // Activating the link "N-42" builds the node URI on the current domain, here repo.localhost:1.
    Q_EMIT console->linkActivated("N-42");
    EXPECT_EQ(window.session().selectedAsset(), std::optional<std::string>("https://repo.localhost:1/Content/v0/N-42"));
}

TEST_F(HomeWindowTest, ClosingSavesThePreferences)
{
    // "keep" is a key the window does not use; it must survive the save.
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1", "localhost:2"}}, {"keep", 7}});
    {
        HomeWindow window;
        window.show();
        auto* selector = child<QComboBox>(window, "domainSelector");
        selector->setCurrentIndex(selector->findText("localhost:2"));
        // The close button hides the window. The preferences are read after the window is
        // destroyed at the end of the block.
        QTest::mouseClick(child<QPushButton>(window, "closeButton"), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    }
    const nlohmann::json saved = readPrefs();
    EXPECT_EQ(saved["domain"], "localhost:2");
    // The saved list holds the built-in domains plus the user's two.
    EXPECT_EQ(saved["domainList"].size(), defaultDomains().size() + 2);
    EXPECT_EQ(saved["keep"], 7);
}

TEST_F(HomeWindowTest, TokenFolderOthersMayWriteIsRefusedWithAMessage)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    ASSERT_TRUE(SSO::TokenStorage("localhost:1").SetToken("planted-token"));
    const std::string folder = SSO::TokenStorage::TokenFolder();
    // Mode 0777 lets any user write to the folder that already holds a planted token.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    HomeWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.session().statusRefreshPending(); }, 20000));

    // The stored token is not used while the folder's permissions are too open.
    EXPECT_FALSE(window.session().token().has_value());
    EXPECT_EQ(child<QLabel>(window, "statusLabel")->text(), QString::fromUtf8("💔  Not connected."));
    const QString console = child<QtConsole>(window, "console")->toPlainText();
    EXPECT_TRUE(console.contains(QString::fromStdString("The token folder " + folder + " is writable by other users")))
        << console.toStdString();

    // Storing is refused where it happens, with the reason.
    EXPECT_FALSE(window.session().storeToken("new-token"));
    EXPECT_TRUE(child<QtConsole>(window, "console")
                    ->toPlainText()
                    .contains(QString::fromStdString("The token could not be stored. The token folder " + folder)));
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(SSO::TokenStorage("localhost:1").GetToken(), std::optional<std::string>("planted-token"));
}

TEST_F(HomeWindowTest, AFifoAsTheTokenFileLeavesTheWindowWorking)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1", "localhost:2"}}});
    const std::string path = SSO::TokenStorage::FilePathForDomain("localhost:1");
    {
        // Constructing a storage is used here only to create the folders that the FIFO is placed
        // in.
        SSO::TokenStorage createsTheFolders("localhost:1");
    }
    // The token file path becomes a FIFO; the status refresh must still finish and show "Not
    // connected".
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    HomeWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.session().statusRefreshPending(); }, 20000));
    EXPECT_EQ(child<QLabel>(window, "statusLabel")->text(), QString::fromUtf8("💔  Not connected."));

    auto* selector = child<QComboBox>(window, "domainSelector");
    // Switching away and back selects localhost:1 again, which reloads its token state before the
    // store.
    selector->setCurrentIndex(selector->findText("localhost:2"));
    EXPECT_EQ(window.windowTitle(), "Ri R2 Evozedovuz (localhost:2)");
    selector->setCurrentIndex(selector->findText("localhost:1"));
    EXPECT_TRUE(window.session().storeToken("real-token")) << "the FIFO is replaced by a file";
    window.UpdateSignInStatus();
    EXPECT_EQ(window.session().token(), std::optional<std::string>("real-token"));
}

TEST_F(HomeWindowTest, StashAndRecentTokensAreSavedAtOnce)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    HomeWindow window;
    // The stash and the recent token are set while the window stays open and is never closed.
    window.session().setStashedToken("localhost:1", "stashed-real-token");
    window.session().addRecentToken("localhost:1", "recent-token");
    window.session().updateRecentToken("localhost:1", "recent-token", true, std::string("me@kivo.example"));
    // Read back from the file while the window is still open.
    Preferences onDisk;
    std::string domain;
    std::vector<std::string> domains;
    onDisk.loadPrefs(domain, domains, {});
    EXPECT_EQ(onDisk.getStashedToken("localhost:1"), "stashed-real-token");
    const auto recent = onDisk.getRecentTokens("localhost:1");
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].first, "recent-token");
    // Example: "recent-token" is shortened to its first three and last four characters,
    // "rec...oken", followed by the email and more text.
    EXPECT_EQ(recent[0].second.rfind("rec...oken, me@kivo.example, ", 0), 0u) << recent[0].second;
}

TEST_F(HomeWindowTest, SignInThatCannotStoreTheTokenSaysSoAndKeepsTheOldFile)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    ASSERT_TRUE(SSO::TokenStorage("localhost:1").SetToken("old-token"));
    const std::string path = SSO::TokenStorage::FilePathForDomain("localhost:1");
    const std::string before = QV::readFileContent(path);
    HomeWindow window;
    window.show();
    window.EnsureLoginDialog();
    ASSERT_NE(window.findChild<SSO::LoginDialog*>("loginDialog"), nullptr);

    // The token arrives while files may not grow past 16 bytes, as on a full disk.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit tiny{16, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // Emits the dialog's token signal as a sign-in would; the limit and the handler are restored
    // right after.
    Q_EMIT window.findChild<SSO::LoginDialog*>("loginDialog")->OnTokenGenerated("new-token");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    const std::string expected = "The token could not be stored. The token file " + path + " could not be written";
    const QString console = child<QtConsole>(window, "console")->toPlainText();
    EXPECT_TRUE(console.contains(QString::fromStdString(expected))) << console.toStdString();
    EXPECT_TRUE(console.contains("File too large")) << console.toStdString();
    bool toasted = false;
    for (QMessageBox* box : window.findChildren<QMessageBox*>("ToastMessage"))
        toasted = toasted || box->text().startsWith(QString::fromStdString(expected));
    EXPECT_TRUE(toasted);
    // The old token file's bytes are unchanged, and the session keeps the old token.
    EXPECT_EQ(QV::readFileContent(path), before) << "the old file is intact";
    EXPECT_EQ(window.session().token(), std::optional<std::string>("old-token"));
    // Not lost: the token is among the recent ones, to be stored again from there.
    ASSERT_FALSE(window.session().recentTokens().empty());
    // The new token is the last of the recent tokens.
    EXPECT_EQ(window.session().recentTokens().back().first, "new-token");

    // Once a token is stored the failure line goes.
    ASSERT_TRUE(window.session().storeToken("new-token"));
    window.UpdateSignInStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.session().statusRefreshPending(); }, 20000));
    EXPECT_FALSE(child<QtConsole>(window, "console")->toPlainText().contains("could not be stored"));
}

// A domain handed to the window by a launch or over the bus that neither the deployment nor the list knows is added
// only when the user agrees to the question naming it; "no" leaves domain, list and preferences as they were and
// starts no sign-in.
TEST_F(HomeWindowTest, AnUnknownDomainFromALaunchIsAddedOnlyWhenTheUserAgrees)
{
    // Both answers run in one test, and each pass rewrites the preferences and creates a new
    // window.
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "yes" : "no");
        writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1", "localhost:2"}}});
        {
            HomeWindow window;
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto* selector = child<QComboBox>(window, "domainSelector");
            auto* signIn = child<QPushButton>(window, "signInButton");
            const int listed = selector->count();
            std::string asked;
            guitest::ModalDriver driver;
            // The driver answers the question and copies its text into `asked`.
            driver.then(guitest::answerMessage(agree ? QMessageBox::Yes : QMessageBox::No, &asked));
            // Yes goes on to the sign-in, which finds nothing listening there.
            if (agree)
                driver.then(guitest::answerMessage(QMessageBox::Ok));
            LaunchOptions options;
            options.domain = "new.localhost:9";
            options.signIn = true;
            // The question is shown and answered inside this call; for "no" the driver is already
            // done when it returns.
            window.applyLaunchOptions(options);
            EXPECT_NE(asked.find("\"new.localhost:9\""), std::string::npos) << asked;
            if (agree) {
                // "Yes" adds the domain, makes it current and starts a sign-in, which disables the
                // button.
                EXPECT_EQ(selector->count(), listed + 1);
                EXPECT_EQ(selector->currentText(), "new.localhost:9");
                EXPECT_EQ(window.windowTitle(), "Ri R2 Evozedovuz (new.localhost:9)");
                EXPECT_FALSE(signIn->isEnabled()) << "the sign-in asks the platform first";
                ASSERT_TRUE(QTest::qWaitFor([&] { return driver.done(); }, 20000));
            } else {
                EXPECT_TRUE(driver.done());
                EXPECT_EQ(selector->count(), listed);
                EXPECT_EQ(selector->currentText(), "localhost:1");
                EXPECT_EQ(window.windowTitle(), "Ri R2 Evozedovuz (localhost:1)");
                EXPECT_TRUE(signIn->isEnabled()) << "no sign-in was started";
            }

            // A domain of the list is selected without a question.
            options.domain = "localhost:2";
            // localhost:2 is already listed, so selecting it asks no question and the driver needs
            // no further answers.
            options.signIn = false;
            window.applyLaunchOptions(options);
            EXPECT_EQ(selector->currentText(), "localhost:2");
        }
        // The built-in domains come first, then the user's.
        const nlohmann::json list = readPrefs()["domainList"];
        ASSERT_GE(list.size(), 3u);
        EXPECT_EQ(list.back(), agree ? "new.localhost:9" : "localhost:2");
    }
}

// What a screen reader finds: every control that takes the keyboard has a name to say, and Tab reaches each.
TEST_F(HomeWindowTest, EveryFocusableControlHasAnAccessibleNameAndTabReachesIt)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    HomeWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.session().statusRefreshPending(); }, 20000));

    // The helper checks the accessible names and returns the widgets that take focus.
    const QList<QWidget*> focusable = apptest::expectNamedControls(&window);
    EXPECT_GE(focusable.size(), 6);
    const auto nameOf = [&](const char* objectName) {
        return QAccessible::queryAccessibleInterface(window.findChild<QWidget*>(objectName))->text(QAccessible::Name);
    };
    EXPECT_EQ(nameOf("deleteTokenButton"), "Delete token");
    EXPECT_EQ(nameOf("moreButton"), "More commands");
    EXPECT_EQ(nameOf("console"), "Console");
    // On Linux a combo box's name is its current text; its label comes as a relation, which screen readers say.
    QStringList labels;
    // The combo box's label is found through its Label relations, not through its own name.
    for (const auto& [other, relation] :
         QAccessible::queryAccessibleInterface(window.findChild<QWidget*>("domainSelector"))
             ->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{"Domain:"});

    // Tab goes round every enabled control and back to the first.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* first = window.findChild<QWidget*>("domainSelector");
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first; }, 5000));
    QSet<QWidget*> reached{first};
    // The bound of twice the control count plus two stops a Tab order that never comes back to the
    // first control.
    for (int i = 0; i < 2 * focusable.size() + 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab does not come round";
    // Only enabled controls must be reached, because disabled ones are skipped by Tab.
    for (QWidget* widget : focusable) {
        if (widget->isEnabled()) {
            EXPECT_TRUE(reached.contains(widget)) << widget->objectName().toStdString();
        }
    }
}

TEST_F(HomeWindowTest, TheCommandsDialogsNameEveryControl)
{
    guitest::ModalDriver driver;
    // Two steps for the two dialogs, in the order they open; each step checks the names and then
    // rejects the dialog.
    driver.then([](QWidget* dialog) {
        apptest::expectNamedControls(dialog);
        static_cast<QDialog*>(dialog)->reject();
    });
    driver.then([](QWidget* dialog) {
        apptest::expectNamedControls(dialog);
        static_cast<QDialog*>(dialog)->reject();
    });
    // Each call shows a modal dialog and returns once the driver has rejected it.
    ShowMessageWithCopyButton(nullptr, "Session ID:", "s-1234");
    bool ok = false;
    ShowRandomStringMessage(nullptr, "Token:", "kdc0123456789", &ok);
    EXPECT_TRUE(driver.done());
}

// The "..." menu by keyboard alone: Space on the focused button opens it under the button, Escape closes it.
TEST_F(HomeWindowTest, TheCommandMenuOpensFromTheKeyboardUnderItsButton)
{
    writePrefs({{"domain", "localhost:1"}, {"domainList", {"localhost:1"}}});
    HomeWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The pointer is placed away from the button, so a menu opened at the pointer would not land
    // under the button.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, window.height() - 5)));
    auto* more = child<QPushButton>(window, "moreButton");
    more->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == more; }, 5000));

    QPoint openedAt;
    bool opened = false;
    QTimer poll;
    // Records where the popup first appears and closes it with Escape; the `opened` flag makes
    // later ticks do nothing.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || !popup->isVisible() || opened)
            return;
        opened = true;
        openedAt = popup->pos();
        QTest::keyClick(popup, Qt::Key_Escape);
    });
    poll.start(20);
    QTest::keyClick(more, Qt::Key_Space); // returns when the menu has closed
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 10000));
    poll.stop();
    // The menu's top-left corner is the button's bottom-left corner in global coordinates.
    EXPECT_EQ(openedAt, more->mapToGlobal(QPoint(0, more->height())));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
