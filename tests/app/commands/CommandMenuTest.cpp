/*
 * GUI tests of the window's command menu, driven through withMenu, findEntry and trigger. They
 * cover which entries are enabled with and without a token and the exact tree order. They also
 * cover the token commands (show, inject, stash, unstash, recent tokens), sessions, logout, and
 * commands that open a browser. Modal dialogs are answered by handlers queued on modals before the
 * command is triggered. Results are read from the token file through TokenStorage, from the
 * session's stash, from the status label, from the console and from toasts. Changes to the token
 * file reach the window later, so status checks poll.
 */
#include "tests/app/support/WindowTest.h"

#include "app/Preferences.h"
#include "helpers/NodeURI.h"
#include "helpers/QVFiles.h"
#include "sso/TokenScrambler.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using apptest::findEntry;
using apptest::trigger;
using apptest::withMenu;

namespace {

// Status texts for signed in as the test user and for no valid token; the two spaces after the
// emoji belong to the text.
const std::string kSignedInAlice = "💚  You're signed in as alice";
const std::string kNotConnected = "💔  Not connected.";

// Action texts in menu order, with '--' for each separator, so separator positions are compared
// too.
QStringList titles(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions())
        list << (action->isSeparator() ? QString("--") : action->text());
    return list;
}

template <typename T>
T* child(QWidget* parent, const char* name)
{
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value. A
    // missing child is reported by name and nullptr is returned.
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The toasts raised on the window so far, newest last.
std::vector<std::string> toasts(HomeWindow& window)
{
    std::vector<std::string> texts;
    // Only direct QMessageBox children of the window count, so message boxes owned by dialogs are
    // not taken for toasts.
    for (QMessageBox* box : window.findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly))
        texts.push_back(box->text().toStdString());
    return texts;
}

bool hasToast(HomeWindow& window, const std::string& text)
{
    for (const std::string& toast : toasts(window))
        if (toast == text)
            return true;
    return false;
}

// The fixture is used unchanged; each test decides whether to sign in before opening the window.
class CommandMenuTest : public apptest::WindowTest {};

bool waitForStatus(HomeWindow& window, const std::string& expected)
{
    // Polls the status label for up to 10000 ms until it reads exactly expected; false on timeout.
    return QTest::qWaitFor([&] { return window.findChild<QLabel*>("statusLabel")->text().toStdString() == expected; },
                           10000);
}

} // namespace

// Before sign-in, entries that need a token are disabled and token-free ones enabled. Each path is
// the chain of submenu titles ending at the entry, and a one-title path checks a top-level entry
// such as the whole Cloud Apps submenu.
TEST_F(CommandMenuTest, WithoutTokenOnlyTheTokenFreeEntriesAreEnabled)
{
    openWindow();
    ASSERT_EQ(status(), kNotConnected);

    withMenu(*window, [](QMenu* menu) {
        const QList<QStringList> disabled = {
            {"Diagnostics", "Stash Token..."},
            {"Diagnostics", "Unstash Token..."},
            {"Diagnostics", "My Sessions..."},
            {"Diagnostics", "Get Node Info..."},
            {"Experimental", "Logout"},
            {"Experimental", "Logout All Sessions"},
            {"Experimental", "Cloud Configure..."},
            {"Experimental", "QuillboxContainer"},
            {"Experimental", "Path Test", "Check Path"},
            {"Experimental", "Path Test", "mkdir"},
            {"Experimental", "Path Test", "ls"},
            {"Experimental", "Path Test", "rm"},
            {"User", "IAM User Info"},
            {"User", "Organizations (IAM)"},
            {"User", "My Orra Organizations (current cluster)"},
            {"User", "My OrraSites (Orra api)"},
            {"User", "My Organizations on *all clusters*"},
            {"Cloud Apps"},
            {"Swagger"},
            {"Asset(null)", "Select my organization"},
            {"Asset(null)", "Flush Selection"},
            {"Asset(null)", "Unlock"},
            {"Asset(null)", "Level Down"},
            {"Asset(null)", "URIs"},
            {"Asset(null)", "Rename..."},
        };
        for (const QStringList& path : disabled) {
            QAction* entry = findEntry(menu, path);
            // ASSERT leaves the lambda when an entry is missing, so the EXPECT after it never
            // dereferences null.
            ASSERT_NE(entry, nullptr) << path.join(" > ").toStdString();
            EXPECT_FALSE(entry->isEnabled()) << path.join(" > ").toStdString();
        }
        const QList<QStringList> enabled = {
            {"Refresh"},
            {"Diagnostics", "Show Token..."},
            {"Diagnostics", "Inject Token..."},
            {"Diagnostics", "Recent Tokens"},
            {"Diagnostics", "Show prefs folder"},
            {"Experimental", "Toast Message"},
            {"Experimental", "Logout All Sessions in Browser"},
            {"Experimental", "Path Test"},
            {"Experimental", "Browse Plyset..."},
            {"Resources"},
            {"Asset(null)", "Browse Assets..."},
            {"Asset(null)", "Go to (nodeid|path|uri)..."},
            {"Asset(null)", "Reveal in Browser (orra)"},
            {"Built-in Pages", "VEDE samplesite"},
            {"About..."},
        };
        for (const QStringList& path : enabled) {
            QAction* entry = findEntry(menu, path);
            ASSERT_NE(entry, nullptr) << path.join(" > ").toStdString();
            EXPECT_TRUE(entry->isEnabled()) << path.join(" > ").toStdString();
        }
    });

    // Unstash follows the stash of the current domain, read when the menu is built.
    window->session().setStashedToken(domain, "stashed-token-0123456789");
    withMenu(*window, [](QMenu* menu) {
        EXPECT_TRUE(findEntry(menu, {"Diagnostics", "Unstash Token..."})->isEnabled());
    });
    // A stash for another domain does not count, and an empty stash for the current domain counts
    // as no stash, so Unstash turns disabled again.
    window->session().setStashedToken("other.localhost:1", "stashed-elsewhere");
    window->session().setStashedToken(domain, "");
    withMenu(*window, [](QMenu* menu) {
        EXPECT_FALSE(findEntry(menu, {"Diagnostics", "Unstash Token..."})->isEnabled());
    });
}

// With a token and a resolved asset, the top menu and every fixed submenu list exactly these
// titles. The asset menu takes the resolved node's name, Brochure.
TEST_F(CommandMenuTest, TreeInOrderWithTokenAndResolvedAsset)
{
    signIn("alice");
    openWindow();
    // Setting the asset by URI resolves its node, which the ASSERT checks before the menu is read.
    window->setSelectedAsset(utils::makeURI(domain, "ACMEREPO000001-brochure"));
    ASSERT_TRUE(window->session().selectedNode().has_value());

    withMenu(*window, [&](QMenu* menu) {
        EXPECT_EQ(titles(menu),
                  QStringList({"Refresh", "Diagnostics", "Experimental", "User", "Resources", "Asset(Brochure)",
                               "Cloud Apps", "Swagger", "Built-in Pages", "--", "About..."}));
        EXPECT_EQ(titles(findEntry(menu, {"Diagnostics"})->menu()),
                  QStringList({"Show Token...", "Inject Token...", "Stash Token...", "Unstash Token...",
                               "Recent Tokens", "My Sessions...", "Show prefs folder", "Get Node Info...",
                               "open IAM Admin"}));
        EXPECT_EQ(titles(findEntry(menu, {"Experimental"})->menu()),
                  QStringList({"Toast Message", "SignIn Modal (dev)...", "Logout", "Logout All Sessions",
                               "Logout All Sessions in Browser", "KivoCloudAPI dev test", "Cloud Configure...",
                               "QuillboxContainer", "Path Test", "Browse Plyset..."}));
        EXPECT_EQ(titles(findEntry(menu, {"Experimental", "QuillboxContainer"})->menu()),
                  QStringList({"Create QuillboxContainer"}));
        EXPECT_EQ(titles(findEntry(menu, {"Experimental", "Path Test"})->menu()),
                  QStringList({"Check Path", "mkdir", "ls", "rm"}));
        EXPECT_EQ(titles(findEntry(menu, {"User"})->menu()),
                  QStringList({"IAM User Info", "Organizations (IAM)", "My Orra Organizations (current cluster)",
                               "My OrraSites (Orra api)", "My Organizations on *all clusters*"}));
        EXPECT_EQ(titles(findEntry(menu, {"Asset(Brochure)"})->menu()), QStringList({"Change Asset...",
                                                                                     "Go to (nodeid|path|uri)...",
                                                                                     "Select my organization",
                                                                                     "Flush Selection",
                                                                                     "GetLock",
                                                                                     "Lock",
                                                                                     "Unlock",
                                                                                     "Get Asset URI...",
                                                                                     "Reveal in Browser (orra)",
                                                                                     "View online (viewer)",
                                                                                     "Get Node Info",
                                                                                     "Get Node Full Source",
                                                                                     "Level Up",
                                                                                     "Level Down",
                                                                                     "List Children",
                                                                                     "List Recursive",
                                                                                     "Create Sub Folder",
                                                                                     "URIs",
                                                                                     "Upload Files",
                                                                                     "Upload Folder",
                                                                                     "Delete Node",
                                                                                     "Clone...",
                                                                                     "Move...",
                                                                                     "Rename..."}));
        // For Cloud Apps and Built-in Pages only the size and some positions are fixed, since some
        // titles carry varying text after a known prefix.
        const QStringList apps = titles(findEntry(menu, {"Cloud Apps"})->menu());
        ASSERT_EQ(apps.size(), 8);
        EXPECT_EQ(apps[0], "Vettra");
        EXPECT_TRUE(apps[3].startsWith("Plyset (")) << apps[3].toStdString();
        EXPECT_EQ(apps[7], "Kibana dashboard");
        EXPECT_EQ(titles(findEntry(menu, {"Swagger"})->menu()),
                  QStringList({"iam", "proxy", "repo", "search", "view", "convert", "events", "token-api", "plyset",
                               "w2p", "vettra", "applink", "orra", "srvint-sso-api", "packshots"}));
        const QStringList pages = titles(findEntry(menu, {"Built-in Pages"})->menu());
        ASSERT_EQ(pages.size(), 4);
        EXPECT_EQ(pages[0], "Just DuRudEV Browser...");
        EXPECT_TRUE(pages[2].startsWith("https://")) << pages[2].toStdString();

        // Every entry is enabled once there is a token, a stash-free domain aside, and a resolved asset.
        std::function<void(QMenu*)> allEnabled = [&](QMenu* sub) {
            for (QAction* action : sub->actions()) {
                if (action->isSeparator() || action->text() == "Unstash Token...")
                    continue;
                EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
                if (action->menu())
                    allEnabled(action->menu());
            }
        };
        allEnabled(menu);
    });
}

// Show Token puts the stored token in the value field, and Copy copies it to the clipboard and
// relabels itself 'Copied'. After the token file is deleted, the same dialog shows an empty field.
TEST_F(CommandMenuTest, ShowTokenShowsTheStoredTokenAndCopiesIt)
{
    const std::string token = signIn("alice");
    openWindow();
    // Cleared first so the clipboard check cannot pass on leftover text.
    QApplication::clipboard()->clear();

    std::string shown;
    std::string copyText;
    modals.then([&](QWidget* dialog) {
        shown = child<QLineEdit>(dialog, "value")->text().toStdString();
        auto* copy = child<QPushButton>(dialog, "copyButton");
        QTest::mouseClick(copy, Qt::LeftButton);
        copyText = copy->text().toStdString();
        QTest::mouseClick(child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Show Token..."})); });
    EXPECT_EQ(shown, token);
    EXPECT_EQ(copyText, "Copied");
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard).toStdString(), token);

    ASSERT_TRUE(SSO::TokenStorage(domain).DeleteToken());
    // A marker the handler must overwrite, so the empty result shows the dialog ran and its field
    // was empty.
    shown = "not read";
    modals.then([&](QWidget* dialog) {
        shown = child<QLineEdit>(dialog, "value")->text().toStdString();
        QTest::mouseClick(child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Show Token..."})); });
    EXPECT_EQ(shown, "");
}

// Injecting writes the typed token to the token file. The window then reads that file and shows
// the new user. A cancelled dialog leaves the file as it was.
TEST_F(CommandMenuTest, InjectTokenMakesItLive)
{
    openWindow();
    const std::string token = apptest::cloud().issueToken("bob");

    modals.then([&](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), "Inject Token");
        EXPECT_EQ(input->labelText(), "Token:");
        // Typed key by key into the dialog's line edit, as a user would.
        QTest::keyClicks(input->findChild<QLineEdit*>(), QString::fromStdString(token));
        input->accept();
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Inject Token..."})); });
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), token);
    EXPECT_TRUE(waitForStatus(*window, "💚  You're signed in as bob")) << status();
    EXPECT_TRUE(hasToast(*window, "Token injected!"));

    // Cancelled: nothing changes.
    modals.then([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Inject Token..."})); });
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), token);
}

// Stash, with the value cleared, moves the live token into the stash and deletes the token file.
// Unstash moves it back and empties the stash, which disables Unstash again.
TEST_F(CommandMenuTest, StashWithClearDeletesTheLiveTokenAndUnstashRestoresIt)
{
    const std::string token = signIn("alice");
    openWindow();
    ASSERT_EQ(status(), kSignedInAlice);

    bool clearEnabledAtStart = true;
    // With an empty stash, Clear starts disabled. Randomize fills a value and enables Clear, and
    // Clear empties the value and disables itself again. OK with an empty value removes the live
    // token.
    modals.then([&](QWidget* dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "value")->text(), "");
        auto* clear = child<QPushButton>(dialog, "clearButton");
        clearEnabledAtStart = clear->isEnabled();
        QTest::mouseClick(child<QPushButton>(dialog, "randomizeButton"), Qt::LeftButton);
        EXPECT_TRUE(clear->isEnabled());
        QTest::mouseClick(clear, Qt::LeftButton);
        EXPECT_FALSE(clear->isEnabled());
        QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Stash Token..."})); });
    EXPECT_FALSE(clearEnabledAtStart);

    EXPECT_FALSE(SSO::TokenStorage(domain).GetToken().has_value());
    EXPECT_EQ(window->session().stashedToken(domain), token);
    // The token file's change refreshes the window.
    EXPECT_TRUE(waitForStatus(*window, kNotConnected)) << status();
    EXPECT_TRUE(hasToast(*window, "Token stashed!"));

    // No modal handler is queued: Unstash restores the stash without a dialog.
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Unstash Token..."})); });
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), token);
    EXPECT_EQ(window->session().stashedToken(domain), "");
    EXPECT_TRUE(waitForStatus(*window, kSignedInAlice)) << status();
    withMenu(*window, [](QMenu* menu) {
        EXPECT_FALSE(findEntry(menu, {"Diagnostics", "Unstash Token..."})->isEnabled());
    });
}

// Each Randomize draws 32 characters from the 62 digits and letters. Accepting makes the last draw
// the live token and moves the real token into the stash, replacing the earlier stash.
TEST_F(CommandMenuTest, RandomizeGivesThirtyTwoCharactersOfTheAlphabetAndBecomesTheFakeToken)
{
    const std::string token = signIn("alice");
    openWindow();
    // A non-empty stash shows in the field as its first three and last four characters around
    // '...': 'earlier-stash-0000' becomes 'ear...0000'. It also starts with Clear enabled.
    window->session().setStashedToken(domain, "earlier-stash-0000");

    std::vector<std::string> drawn;
    modals.then([&](QWidget* dialog) {
        auto* value = child<QLineEdit>(dialog, "value");
        EXPECT_EQ(value->text(), "ear...0000");
        EXPECT_TRUE(child<QPushButton>(dialog, "clearButton")->isEnabled());
        for (int i = 0; i < 20; ++i) {
            QTest::mouseClick(child<QPushButton>(dialog, "randomizeButton"), Qt::LeftButton);
            drawn.push_back(value->text().toStdString());
        }
        QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Stash Token..."})); });

    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(drawn.size(), 20u);
    for (const std::string& text : drawn) {
        EXPECT_EQ(text.size(), 32u) << text;
        EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos) << text;
    }
    // First and last of twenty draws must differ, which a generator repeating one value would
    // fail.
    EXPECT_NE(drawn.front(), drawn.back());
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), drawn.back());
    EXPECT_EQ(window->session().stashedToken(domain), token);
    // The fake token is not accepted by the platform.
    EXPECT_TRUE(waitForStatus(*window, kNotConnected)) << status();
}

// OK on an unchanged field swaps the two tokens: the stashed one becomes live and the live one is
// stashed.
TEST_F(CommandMenuTest, StashAcceptedUnchangedSwapsTheLiveAndTheStashedToken)
{
    const std::string token = signIn("alice");
    const std::string earlier = apptest::cloud().issueToken("bob");
    openWindow();
    window->session().setStashedToken(domain, earlier);

    modals.then([&](QWidget* dialog) {
        // A real token put aside earlier is not shown whole.
        EXPECT_EQ(child<QLineEdit>(dialog, "value")->text().toStdString(), Preferences::shortToken(earlier));
        QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Stash Token..."})); });
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), earlier);
    EXPECT_EQ(window->session().stashedToken(domain), token);
    EXPECT_TRUE(waitForStatus(*window, "💚  You're signed in as bob")) << status();
}

// Clear followed by Reject writes nothing: the token stays and the stash stays empty.
TEST_F(CommandMenuTest, StashDialogDismissedChangesNothing)
{
    const std::string token = signIn("alice");
    openWindow();
    modals.then([](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("clearButton"), Qt::LeftButton);
        qobject_cast<QDialog*>(dialog)->reject();
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Stash Token..."})); });
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), token);
    EXPECT_EQ(window->session().stashedToken(domain), "");
}

// Runs `command` while no file may grow past 16 bytes, as on a full disk.
static void withFullDisk(const std::function<void()>& command)
{
    // The current file-size limit is saved so it can be restored after the command.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ('File too large') instead of
    // the signal ending the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops to 16 bytes; the hard limit stays, so the saved soft limit can be
    // set back.
    const rlimit tiny{16, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    command();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

// Each command that makes a token live tells the user on the spot when it could not be stored; the token file, the
// stash and the live token stay as they were.
TEST_F(CommandMenuTest, ATokenThatCannotBeStoredIsReportedByEachCommandThatStoresOne)
{
    // Every command that stores a token runs under the 16-byte limit. Afterwards its reason must
    // appear as a toast and in the console. The token file, the live token and the stash must be
    // unchanged, and no success toast may ever show.
    const std::string token = signIn("alice");
    openWindow();
    ASSERT_EQ(status(), kSignedInAlice);
    // The stash enables Unstash, and the single recent token gives the Recent Tokens submenu its
    // one entry.
    window->session().setStashedToken(domain, "stashed-token");
    window->session().addRecentToken(domain, "recent-token");
    const std::string path = SSO::TokenStorage::FilePathForDomain(domain);
    const std::string before = QV::readFileContent(path);
    // The expected text names the token file path and the system's text for EFBIG.
    const std::string notStored = "The token could not be stored. The token file " + path +
                                  " could not be written: File too large.";

    struct Case {
        const char* command;
        std::function<void()> run;
        std::string told;
    };
    const Case cases[] = {
        {"Inject Token",
         [&] {
             modals.then([](QWidget* dialog) {
                 QTest::keyClicks(dialog->findChild<QLineEdit*>(), "injected-token");
                 qobject_cast<QDialog*>(dialog)->accept();
             });
             withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Inject Token..."})); });
         },
         notStored},
        // The stash is written first, so the live token is never replaced by a fake one that is all that is left.
        {"Stash Token",
         [&] {
             modals.then([](QWidget* dialog) {
                 QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
             });
             withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Stash Token..."})); });
         },
         "Could not stash the token; it stays in place."},
        {"Unstash Token",
         [&] {
             withMenu(*window, [](QMenu* menu) {
                 trigger(menu, findEntry(menu, {"Diagnostics", "Unstash Token..."}));
             });
         },
         notStored},
        {"Recent Tokens",
         [&] {
             withMenu(*window, [&](QMenu* menu) {
                 QMenu* recent = findEntry(menu, {"Diagnostics", "Recent Tokens"})->menu();
                 ASSERT_NE(recent, nullptr);
                 // The recent submenu gets its entries when it is shown, so it is popped up and
                 // waited on until its one entry exists.
                 recent->popup(menu->geometry().topRight());
                 ASSERT_TRUE(QTest::qWaitFor([recent] { return recent->actions().size() == 1; }, 5000));
                 trigger(menu, recent->actions()[0]);
             });
         },
         notStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // All cases run on the same window and token file, so each later case also checks that the
        // earlier failures left nothing behind.
        withFullDisk(c.run);
        EXPECT_TRUE(hasToast(*window, c.told)) << ::testing::PrintToString(toasts(*window));
        EXPECT_NE(console().find(c.told), std::string::npos) << console();
        EXPECT_FALSE(hasToast(*window, "Token injected!"));
        EXPECT_FALSE(hasToast(*window, "Token stashed!"));
        // Byte for byte the content read before the first case.
        EXPECT_EQ(QV::readFileContent(path), before);
        EXPECT_EQ(window->session().token(), std::optional<std::string>(token));
        EXPECT_EQ(window->session().stashedToken(domain), "stashed-token");
    }
}

// A token file written by another program whose token would end its header line counts as no token: the window
// signs out and no request carries it, nor any token at all.
TEST_F(CommandMenuTest, ATokenWithALineBreakInTheFileIsNoTokenAndNoRequestCarriesIt)
{
    const std::string token = signIn("alice");
    openWindow();
    ASSERT_EQ(status(), kSignedInAlice);
    ASSERT_TRUE(waitForDetails());

    // Three plantings: a CRLF followed by an extra header line, a trailing LF, and a leading CRLF.
    for (const std::string& planted : {token + "\r\nX-Injected: 1", token + "\n", "\r\n" + token}) {
        SCOPED_TRACE(::testing::PrintToString(planted));
        // Each round first restores the good token and waits until the window shows it and its
        // details, so the sign-out after planting comes from this planting alone.
        ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(token));
        ASSERT_TRUE(waitForStatus(*window, kSignedInAlice)) << status();
        ASSERT_TRUE(waitForDetails());
        // Cleared so the log holds only the requests of the refresh caused by the planting.
        apptest::cloud().clearLog();
        // Written straight to the token file, bypassing SetToken, with the planted text scrambled
        // under the machine key.
        const nlohmann::json file{{"token", SSO::TokenScrambler(SSO::TokenScrambler::MachineKey()).Scramble(planted)}};
        ASSERT_TRUE(QV::writeFileAtomic(SSO::TokenStorage::FilePathForDomain(domain), file.dump(), 0600));
        EXPECT_TRUE(waitForStatus(*window, kNotConnected)) << status();
        EXPECT_FALSE(window->session().token().has_value());
        // The refresh asked whether the platform is up, with no token.
        const nlohmann::json log = apptest::cloud().requestLog();
        EXPECT_FALSE(log.empty());
        // No header line of any logged request may contain the planted header or begin with the
        // token header.
        for (const auto& entry : log) {
            for (const auto& line : entry.at("headerLines")) {
                EXPECT_EQ(line.get<std::string>().find("X-Injected"), std::string::npos) << entry.dump();
                EXPECT_NE(line.get<std::string>().rfind("KivoCloud-Token:", 0), 0u) << entry.dump();
            }
        }
    }
}

// Recent Tokens lists only tokens of domains that share the current identity provider, and showing
// the menu twice does not duplicate them. Choosing an entry makes its token live.
TEST_F(CommandMenuTest, RecentTokensListTheCurrentIdentityProviderOnceAndChooseTheLiveToken)
{
    openWindow();
    const std::string first = apptest::cloud().issueToken("alice");
    const std::string second = apptest::cloud().issueToken("bob");
    window->session().addRecentToken(domain, first);
    window->session().addRecentToken(domain, second);
    // The first token is marked valid with an account, so its entry reads short token, account,
    // then an age ending 'secs ago'. The second has no such update and is listed with 💔 and an
    // empty account.
    window->session().updateRecentToken(domain, first, true, std::string("alice@acme.example"));
    // A token for a domain with a different identity provider, which the list must leave out.
    window->session().addRecentToken("kivocloud.example", "production-token-0000");
    ASSERT_NE(Preferences::getOktaForDomain("kivocloud.example"), Preferences::getOktaForDomain(domain));

    withMenu(*window, [&](QMenu* menu) {
        QMenu* recent = findEntry(menu, {"Diagnostics", "Recent Tokens"})->menu();
        ASSERT_NE(recent, nullptr);
        // Empty until shown: the entries are built when the submenu appears.
        EXPECT_TRUE(recent->actions().isEmpty());
        for (int i = 0; i < 2; ++i) {
            recent->popup(menu->geometry().topRight());
            EXPECT_TRUE(QTest::qWaitFor([recent] { return recent->isVisible(); }, 5000));
            recent->hide();
        }
        const QStringList entries = titles(recent);
        ASSERT_EQ(entries.size(), 2) << entries.join(" | ").toStdString();
        EXPECT_TRUE(
            entries[0].startsWith(QString::fromStdString(Preferences::shortToken(first) + ", alice@acme.example, ")))
            << entries[0].toStdString();
        EXPECT_TRUE(entries[0].endsWith("secs ago"));
        EXPECT_TRUE(entries[1].startsWith(QString::fromStdString("💔 " + Preferences::shortToken(second) + ", , ")))
            << entries[1].toStdString();
        // Chooses the second entry, whose token then becomes live and signs the window in as its
        // user.
        trigger(menu, recent->actions()[1]);
    });
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), second);
    EXPECT_TRUE(waitForStatus(*window, "💚  You're signed in as bob")) << status();
}

// My Sessions prints '# of sessions: N' and then one tab-indented line per session, starting with
// its log tag. It also raises a toast that begins the same way.
TEST_F(CommandMenuTest, MySessionsPrintsTheCountAndOneLinePerSession)
{
    auto& cloud = apptest::cloud();
    // Issues a token through the test double's control endpoint with a chosen log tag. Both tokens
    // are for one login, so that login has 2 sessions.
    const auto issue = [&](const std::string& tag) {
        const auto reply = cloud.control("POST", "/tokens", nlohmann::json{{"login", "carol"}, {"logTag", tag}}.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return nlohmann::json::parse(reply.body).at("token").get<std::string>();
    };
    const std::string token = issue("menu-tag-one");
    issue("menu-tag-two");
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(token));
    openWindow();

    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "My Sessions..."})); });
    const std::string console = apptest::consoleText(*window);
    const size_t at = console.find("# of sessions: 2");
    ASSERT_NE(at, std::string::npos) << console;
    const std::string block = console.substr(at);
    EXPECT_NE(block.find("\n\tmenu-tag-one, "), std::string::npos) << block;
    EXPECT_NE(block.find("\n\tmenu-tag-two, "), std::string::npos) << block;
    bool toast = false;
    for (const std::string& text : toasts(*window))
        toast = toast || text.rfind("# of sessions: 2\n\t", 0) == 0;
    EXPECT_TRUE(toast);
}

// A failing sessions request gives a toast only; the failure text never reaches the console.
TEST_F(CommandMenuTest, MySessionsFailureIsAToastOnly)
{
    signIn("alice");
    openWindow();
    apptest::cloud().addOverride({{"label", "proxy"}, {"path", "/user/my/sessions"}, {"status", 503}, {"times", 1}});
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "My Sessions..."})); });
    EXPECT_TRUE(hasToast(*window, "Failed to get sessions!"));
    EXPECT_EQ(console().find("Failed to get sessions!"), std::string::npos);
}

// Logout reports the server's reply in a toast but does not refresh. Only the next Refresh shows
// the session as invalid, and the token file keeps the token.
TEST_F(CommandMenuTest, LogoutInvalidatesTheTokenAtTheNextRefresh)
{
    const std::string token = signIn("alice");
    openWindow();
    ASSERT_EQ(status(), kSignedInAlice);

    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Experimental", "Logout"})); });
    bool reported = false;
    for (const std::string& text : toasts(*window))
        reported = reported || text.rfind("logout returned http 200, response body: {", 0) == 0;
    EXPECT_TRUE(reported);
    // Not refreshed by the command itself.
    EXPECT_EQ(status(), kSignedInAlice);

    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Refresh"})); });
    EXPECT_TRUE(waitForStatus(*window, kNotConnected)) << status();
    EXPECT_NE(console().find("Session: <Invalid>"), std::string::npos);
    EXPECT_EQ(SSO::TokenStorage(domain).GetToken(), token);
}

// Logout All Sessions invalidates every token of the user, including one the window never used.
TEST_F(CommandMenuTest, LogoutAllSessionsEndsEverySessionOfTheUser)
{
    const std::string token = signIn("alice");
    const std::string other = apptest::cloud().issueToken("alice");
    openWindow();
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Experimental", "Logout All Sessions"})); });
    bool reported = false;
    for (const std::string& text : toasts(*window))
        reported = reported || text.rfind("logout all sessions returned http 200, response body: ", 0) == 0;
    EXPECT_TRUE(reported);
    // Only the two tokens' records are checked; value('valid', true) makes a record without the
    // field fail.
    for (const auto& record : apptest::cloud().tokens()) {
        if (record.value("token", "") == token || record.value("token", "") == other) {
            EXPECT_FALSE(record.value("valid", true));
        }
    }
}

// The browser logout opens the proxy's logout page directly. IAM Admin goes through a hop whose
// request body names the organization's admin page, and the browser gets the hop link on a
// localhost host.
TEST_F(CommandMenuTest, BrowserCommandsOpenTheirAddresses)
{
    signIn("alice");
    openWindow();
    withMenu(*window, [](QMenu* menu) {
        trigger(menu, findEntry(menu, {"Experimental", "Logout All Sessions in Browser"}));
    });
    ASSERT_EQ(browser.urls.size(), 1u);
    EXPECT_EQ(browser.urls[0].toString().toStdString(), "https://proxy." + domain + "/session/current/logout");

    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "open IAM Admin"})); });
    ASSERT_EQ(browser.urls.size(), 2u);
    // The hop request names the organization's admin page; the browser gets the hop link.
    const auto hops = apptest::cloud().requestLog("token-api");
    ASSERT_FALSE(hops.empty());
    EXPECT_NE(hops.back().value("body", "").find("/account/100001/admin"), std::string::npos) << hops.back().dump();
    EXPECT_NE(browser.urls[1].host().toStdString().find("localhost"), std::string::npos);
}

TEST_F(CommandMenuTest, GetNodeInfoPrintsTheNodeAndReportsFailures)
{
    signIn("alice");
    openWindow();
    // The id on the clipboard becomes the dialog's default text, which the handler checks before
    // accepting.
    QApplication::clipboard()->setText("ACMEREPO000001-notestxt");

    modals.then([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->textValue(), "ACMEREPO000001-notestxt");
        input->accept();
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Get Node Info..."})); });
    const std::string console = apptest::consoleText(*window);
    EXPECT_NE(console.find("Node: \n\tname: notes.txt\n\tid: ACMEREPO000001-notestxt\n\tparentId: "
                           "ACMEREPO000001-brochure\n\tpath: "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("\n\tcontentLength: 17\n\tversion: "), std::string::npos) << console;

    // Sets an id that does not exist; the failure shows as the 404 reply in the console.
    modals.then([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        input->setTextValue("ACMEREPO000001-nosuchnode");
        input->accept();
    });
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Diagnostics", "Get Node Info..."})); });
    EXPECT_NE(apptest::consoleText(*window).find("404, response body: "), std::string::npos);
}

TEST_F(CommandMenuTest, ToastMessageAndDevTest)
{
    openWindow();
    // Cleared before both commands, so the single logged proxy request also shows Toast Message
    // sends nothing to the proxy.
    apptest::cloud().clearLog();
    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Experimental", "Toast Message"})); });
    EXPECT_TRUE(hasToast(*window, "Lorem ipsum dolor sit amet, consectetuer adipiscing elit, sed diam nonummy nibh "
                                  "euismod tincidunt ut laoreet dolore magna aliquam erat volutpat."));

    withMenu(*window, [](QMenu* menu) { trigger(menu, findEntry(menu, {"Experimental", "KivoCloudAPI dev test"})); });
    const auto probes = apptest::cloud().requestLog("proxy");
    ASSERT_EQ(probes.size(), 1u) << probes.dump();
    EXPECT_EQ(probes[0].value("target", ""), "/session/current/info");
}
