#include "tests/app/support/AccessibleNames.h"
#include "tests/app/support/WindowTest.h"

#include "helpers/NodeURI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

using apptest::findEntry;
using apptest::trigger;
using apptest::withMenu;

// The commands by keyboard alone, with real key strokes from the X server (xdotool), and what a screen reader
// finds in their dialogs.
namespace {

// Plays keys from a timer, so it goes on inside the nested event loops of the menu and the modal dialogs. Each
// step runs on every tick until it says it is done; after a key it waits until the key has shown its effect.
class KeyDriver {
public:
    using Step = std::function<bool(KeyDriver&)>;

    KeyDriver()
    {
        QObject::connect(&mTimer, &QTimer::timeout, [this] { poll(); });
        mTimer.start(20);
    }

    KeyDriver& then(const std::string& what, Step step)
    {
        mSteps.push_back({what, std::move(step)});
        return *this;
    }

    // Presses `key`; the next step runs once `settled` holds.
    void key(const std::string& key, std::function<bool()> settled)
    {
        EXPECT_EQ(xdotool({"key", QString::fromStdString(key)}), 0) << key;
        mSettled = std::move(settled);
    }
    void type(const std::string& text, std::function<bool()> settled)
    {
        EXPECT_EQ(xdotool({"type", "--delay", "40", QString::fromStdString(text)}), 0) << text;
        mSettled = std::move(settled);
    }

    bool finished(int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return mSteps.empty() && !mSettled; }, timeoutMs);
    }
    std::string waitingFor() const { return mSteps.empty() ? "the last key's effect" : mSteps.front().first; }

private:
    // Without running the event loop meanwhile: a key that opens a menu or a dialog runs its nested loop inside
    // the next tick, not inside this one.
    static int xdotool(const QStringList& args) { return QProcess::execute("xdotool", args); }

    void poll()
    {
        if (mBusy)
            return;
        if (mSettled) {
            if (!mSettled())
                return;
            mSettled = nullptr;
        }
        if (mSteps.empty())
            return;
        mBusy = true;
        const bool done = mSteps.front().second(*this);
        mBusy = false;
        if (done)
            mSteps.pop_front();
    }

    QTimer mTimer;
    std::deque<std::pair<std::string, Step>> mSteps;
    std::function<bool()> mSettled;
    bool mBusy = false;
};

QMenu* openMenu()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

// Tab until `target` has the focus.
KeyDriver::Step tabTo(std::function<QWidget*()> target)
{
    return [target](KeyDriver& keys) {
        QWidget* wanted = target();
        if (!wanted)
            return false;
        if (QApplication::focusWidget() == wanted)
            return true;
        QWidget* before = QApplication::focusWidget();
        keys.key("Tab", [before] { return QApplication::focusWidget() != before; });
        return false;
    };
}

// Down through the open menu until the entry whose title starts with `title` is active, then Right into its
// submenu or Return to choose it.
KeyDriver::Step choose(const QString& title)
{
    return [title](KeyDriver& keys) {
        QMenu* menu = openMenu();
        if (!menu)
            return false;
        QAction* active = menu->activeAction();
        if (active && active->text().startsWith(title)) {
            keys.key(active->menu() ? "Right" : "Return", [menu] { return openMenu() != menu; });
            return true;
        }
        keys.key("Down", [menu, active] { return openMenu() != menu || menu->activeAction() != active; });
        return false;
    };
}

QInputDialog* inputDialog()
{
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() && dialog->isActiveWindow() ? dialog : nullptr;
}

// Replaces the text of the input dialog's field with typed keys, then Return.
void fillTextDialog(KeyDriver& keys, const std::string& text)
{
    keys.then("the text dialog",
              [](KeyDriver& k) {
                  QInputDialog* dialog = inputDialog();
                  if (!dialog || !dialog->findChild<QLineEdit*>())
                      return false;
                  EXPECT_FALSE(apptest::expectNamedControls(dialog).isEmpty());
                  k.key("ctrl+a", [dialog] {
                      return dialog->findChild<QLineEdit*>()->selectedText() == dialog->findChild<QLineEdit*>()->text();
                  });
                  return true;
              })
        .then("typing",
              [text](KeyDriver& k) {
                  QInputDialog* dialog = inputDialog();
                  if (!dialog)
                      return false;
                  k.type(text, [dialog, text] {
                      return inputDialog() != dialog || dialog->findChild<QLineEdit*>()->text().toStdString() == text;
                  });
                  return true;
              })
        .then("OK", [](KeyDriver& k) {
            QInputDialog* dialog = inputDialog();
            if (!dialog)
                return false;
            k.key("Return", [dialog] { return inputDialog() != dialog; });
            return true;
        });
}

class KeyboardTest : public apptest::WindowTest {
protected:
    // The window signed in as alice, active, the pointer out of the way (a menu opens at a pointer resting on
    // "...", and entries under it would take the hover).
    void openActiveWindow()
    {
        signIn("alice");
        openWindow();
        EXPECT_TRUE(waitForDetails());
        window->move(200, 200);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(QProcess::execute("xdotool", {"mousemove", "0", "0"}), 0);
    }

    // From the window's first control to "..." with Tab, and Space opens the menu.
    void openCommandMenu(KeyDriver& keys, HomeWindow& window)
    {
        QWidget* selector = window.findChild<QWidget*>("domainSelector");
        selector->setFocus(Qt::TabFocusReason);
        keys.then("Tab to \"...\"", tabTo([&window] { return window.findChild<QWidget*>("moreButton"); }))
            .then("Space on \"...\"", [](KeyDriver& k) {
                k.key("space", [] { return openMenu() != nullptr; });
                return true;
            });
    }

    static bool consoleHas(HomeWindow& window, const std::string& text)
    {
        return apptest::consoleText(window).find(text) != std::string::npos;
    }
};

} // namespace

// Text input: Diagnostics > Get Node Info..., the node typed into its dialog, the node in the console.
TEST_F(KeyboardTest, ANodeIsLookedUpThroughTheMenuAndItsTextDialog)
{
    openActiveWindow();
    KeyDriver keys;
    openCommandMenu(keys, *window);
    keys.then("Diagnostics", choose("Diagnostics")).then("Get Node Info...", choose("Get Node Info..."));
    fillTextDialog(keys, "ACMEREPO000001-brochure");
    ASSERT_TRUE(keys.finished()) << "waiting for " << keys.waitingFor();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return consoleHas(*window, "Node: \n\tname: Brochure\n\tid: ACMEREPO000001-brochure"); },
                        20000))
        << apptest::consoleText(*window);
}

// List choice: Resources > List Resources asks for the working repository; Down picks the other one, Return takes
// it, and its resources are listed.
TEST_F(KeyboardTest, TheRepositoryIsChosenFromItsListByKeys)
{
    openActiveWindow();
    KeyDriver keys;
    openCommandMenu(keys, *window);
    keys.then("Resources", choose("Resources")).then("List Resources", choose("List Resources"));
    keys.then("the list dialog",
              [](KeyDriver&) {
                  QInputDialog* dialog = inputDialog();
                  if (!dialog || !dialog->findChild<QComboBox*>())
                      return false;
                  EXPECT_EQ(dialog->windowTitle(), "Select your Repository");
                  EXPECT_FALSE(apptest::expectNamedControls(dialog).isEmpty());
                  return true;
              })
        .then("Acme, by Down",
              [](KeyDriver& k) {
                  QInputDialog* dialog = inputDialog();
                  if (!dialog)
                      return false;
                  auto* list = dialog->findChild<QComboBox*>();
                  if (list->currentText().startsWith("Acme Print"))
                      return true;
                  const int before = list->currentIndex();
                  k.key(list->currentIndex() + 1 < list->count() ? "Down" : "Up",
                        [list, before] { return list->currentIndex() != before; });
                  return false;
              })
        .then("OK", [](KeyDriver& k) {
            QInputDialog* dialog = inputDialog();
            if (!dialog)
                return false;
            k.key("Return", [dialog] { return inputDialog() != dialog; });
            return true;
        });
    ASSERT_TRUE(keys.finished()) << "waiting for " << keys.waitingFor();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return consoleHas(*window, "Printers") && consoleHas(*window, "Presses"); }, 20000))
        << apptest::consoleText(*window);
    EXPECT_EQ(window->getWorkingRepositoryPrefs(domain), "ACMEREPO000001");
}

// Text input and confirmation: Asset > Go to... selects a node by its typed ID, Asset > Delete Node asks, Tab
// reaches "Yes" and Space confirms.
TEST_F(KeyboardTest, ANodeIsSelectedAndDeletedAfterTheConfirmation)
{
    openActiveWindow();
    KeyDriver keys;
    openCommandMenu(keys, *window);
    keys.then("Asset", choose("Asset(")).then("Go to", choose("Go to (nodeid|path|uri)..."));
    fillTextDialog(keys, "ACMEREPO000001-coverpng");
    ASSERT_TRUE(keys.finished()) << "waiting for " << keys.waitingFor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().selectedNode().has_value(); }, 20000));

    openCommandMenu(keys, *window);
    keys.then("Asset", choose("Asset(")).then("Delete Node", choose("Delete Node"));
    keys.then("the question",
              [](KeyDriver&) {
                  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                  if (!box || !box->isActiveWindow())
                      return false;
                  EXPECT_FALSE(apptest::expectNamedControls(box).isEmpty());
                  return true;
              })
        .then("Tab to Yes", tabTo([]() -> QWidget* {
                  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                  return box ? box->button(QMessageBox::Yes) : nullptr;
              }))
        .then("Space on Yes", [](KeyDriver& k) {
            auto* box = QApplication::activeModalWidget();
            k.key("space", [box] { return QApplication::activeModalWidget() != box; });
            return true;
        });
    ASSERT_TRUE(keys.finished()) << "waiting for " << keys.waitingFor();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return consoleHas(*window, "Deleted node: ACMEREPO000001-coverpng YES"); }, 20000))
        << apptest::consoleText(*window);
}

// Waiting: while a command waits for a slow platform, Cancel has the keyboard, and Space ends the command.
TEST_F(KeyboardTest, AWaitingCommandIsCancelledWithTheKeyboard)
{
    openActiveWindow();
    apptest::cloud().addOverride({{"label", "iam"}, {"delayMs", 20000}, {"times", 1}});
    auto* cancel = window->findChild<QPushButton*>("busyCancel");
    KeyDriver keys;
    openCommandMenu(keys, *window);
    keys.then("User", choose("User")).then("Organizations (IAM)", choose("Organizations (IAM)"));
    keys.then("Cancel with the focus",
              [cancel](KeyDriver&) {
                  if (!cancel->isVisible() || QApplication::focusWidget() != cancel)
                      return false;
                  EXPECT_EQ(apptest::spokenName(cancel), "Cancel");
                  return true;
              })
        .then("Space on Cancel", [cancel](KeyDriver& k) {
            k.key("space", [cancel] { return !cancel->isVisible(); });
            return true;
        });
    ASSERT_TRUE(keys.finished()) << "waiting for " << keys.waitingFor();
    EXPECT_TRUE(consoleHas(*window, "Request to iam." + domain + " cancelled")) << apptest::consoleText(*window);
    // The keyboard goes back where it was.
    EXPECT_EQ(QApplication::focusWidget(), window->findChild<QWidget*>("moreButton"));
}

class DialogNamesTest : public apptest::WindowTest {};

// Every control of every kind of dialog the commands show has a name a screen reader can say.
TEST_F(DialogNamesTest, EveryControlOfTheCommandsDialogsHasAName)
{
    signIn("alice");
    openWindow();
    ASSERT_TRUE(waitForDetails());
    window->setSelectedAsset(utils::makeURI(domain, "ACMEREPO000001-coverpng"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().selectedNode().has_value(); }, 20000));

    struct Case {
        QStringList entry;
        const char* kind;
    };
    const Case cases[] = {
        {{"Diagnostics", "Inject Token..."}, "QInputDialog"},
        {{"Diagnostics", "Show Token..."}, "QDialog"},
        {{"Resources", "List Resources"}, "QInputDialog"},
        {{"Asset(cover.png)", "Delete Node"}, "QMessageBox"},
        {{"Built-in Pages", "Just DuRudEV Browser..."}, "WebDialog"},
        {{"About..."}, "QDialog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.join(" > ").toStdString());
        std::string kind;
        int named = 0;
        modals.then([&](QWidget* dialog) {
            kind = dialog->metaObject()->className();
            named = apptest::expectNamedControls(dialog).size();
            static_cast<QDialog*>(dialog)->reject();
        });
        withMenu(*window, [&](QMenu* menu) {
            // Submenus filled when first shown.
            if (QAction* sub = findEntry(menu, {c.entry.first()}); sub && sub->menu())
                Q_EMIT sub->menu()->aboutToShow();
            trigger(menu, findEntry(menu, c.entry));
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return modals.done(); }, 20000));
        EXPECT_EQ(kind, c.kind);
        EXPECT_GT(named, 0);
    }

    // The sign-in dialog: the page's own fields come from the engine's tree (see the sign-in tests).
    QTest::mouseClick(window->findChild<QPushButton*>("signInButton"), Qt::LeftButton);
    QWidget* signIn = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (signIn = window->findChild<QDialog*>("loginDialog")) && signIn->isVisible(); },
                        20000));
    EXPECT_GT(apptest::expectNamedControls(signIn).size(), 0);
    static_cast<QDialog*>(signIn)->reject();
}
