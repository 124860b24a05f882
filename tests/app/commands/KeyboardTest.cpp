#include "tests/app/support/AccessibleNames.h"
#include "tests/app/support/WindowTest.h"

#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebWidget.h"
#include "helpers/NodeURI.h"
#include "sso/EmbedWidget.h"
#include "sso/LoginDialog.h"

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
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusVariant>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <vector>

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

// Return on the open input dialog; done once that dialog has gone.
bool pressReturnInInputDialog(KeyDriver& k)
{
    QInputDialog* dialog = inputDialog();
    if (!dialog)
        return false;
    k.key("Return", [dialog] { return inputDialog() != dialog; });
    return true;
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
        .then("OK", pressReturnInInputDialog);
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
        .then("OK", pressReturnInInputDialog);
    ASSERT_TRUE(keys.finished()) << "waiting for " << keys.waitingFor();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return consoleHas(*window, "Printers") && consoleHas(*window, "Presses"); }, 20000))
        << apptest::consoleText(*window);
    EXPECT_EQ(window->session().workingRepositoryPreference(domain), "ACMEREPO000001");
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

// As on a desktop, GTK's accessibility bridge (the web engine's part of the tree) runs from the start of this
// program; the test display turns it off for the others.
const bool kAccessibilityBridge = [] { return unsetenv("NO_AT_BRIDGE") == 0; }();

// One object of the desktop's accessibility tree (AT-SPI), as a screen reader reads it over its bus.
struct AtspiNode {
    std::string role;
    std::string name;
    int depth;
};

// The whole tree under the registry's root, walked over the accessibility bus that the session bus names.
std::vector<AtspiNode> atspiTree()
{
    std::vector<AtspiNode> nodes;
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (address.type() != QDBusMessage::ReplyMessage)
        return nodes;
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(), "a11y");
    const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
    // This process's windows are served by its own event loop: every call runs the event loop while it waits.
    const auto call = [&bus](const QDBusMessage& message) {
        QDBusPendingCall pending = bus.asyncCall(message, 5000);
        (void)QTest::qWaitFor([&] { return pending.isFinished(); }, 6000);
        return pending.isFinished() ? pending.reply() : QDBusMessage();
    };
    std::function<void(const QString&, const QDBusObjectPath&, int)> walk = [&](const QString& service,
                                                                                const QDBusObjectPath& path,
                                                                                int depth) {
        if (depth > 40 || nodes.size() > 5000)
            return;
        AtspiNode node{{}, {}, depth};
        const QDBusMessage role = call(QDBusMessage::createMethodCall(service, path.path(), accessible, "GetRoleName"));
        node.role = role.arguments().value(0).toString().toStdString();
        const QDBusMessage name = call(
            QDBusMessage::createMethodCall(service, path.path(), "org.freedesktop.DBus.Properties", "Get")
            << accessible << QStringLiteral("Name"));
        node.name = qdbus_cast<QDBusVariant>(name.arguments().value(0)).variant().toString().toStdString();
        nodes.push_back(node);
        // One by one: an embedding socket (the web view's) gives its embedded child only this way.
        const QDBusMessage count = call(
            QDBusMessage::createMethodCall(service, path.path(), "org.freedesktop.DBus.Properties", "Get")
            << accessible << QStringLiteral("ChildCount"));
        const int children = qdbus_cast<QDBusVariant>(count.arguments().value(0)).variant().toInt();
        std::vector<std::pair<QString, QDBusObjectPath>> kids;
        for (int i = 0; i < children && i < 200; ++i) {
            const QDBusMessage child = call(
                QDBusMessage::createMethodCall(service, path.path(), accessible, "GetChildAtIndex") << i);
            if (child.type() != QDBusMessage::ReplyMessage || child.arguments().isEmpty())
                continue;
            const QDBusArgument reference = child.arguments().first().value<QDBusArgument>();
            QString childService;
            QDBusObjectPath childPath;
            reference.beginStructure();
            reference >> childService >> childPath;
            reference.endStructure();
            kids.emplace_back(childService, childPath);
        }
        for (const auto& [childService, childPath] : kids)
            walk(childService, childPath, depth + 1);
    };
    walk("org.a11y.atspi.Registry", QDBusObjectPath("/org/a11y/atspi/accessible/root"), 0);
    QDBusConnection::disconnectFromBus("a11y");
    return nodes;
}

std::string describe(const std::vector<AtspiNode>& nodes)
{
    std::string text;
    for (const AtspiNode& node : nodes)
        text += std::string(2 * node.depth, ' ') + node.role + " \"" + node.name + "\"\n";
    return text;
}

// What a screen reader meets over the desktop's accessibility bus (AT-SPI) once one runs: the window's named
// controls, the sign-in dialog with the place of the platform's page, and the page's fields named by their labels
// (the web engine's tree, which GTK's bridge publishes as an application of its own).
TEST_F(DialogNamesTest, TheSignInPagesFieldsAreInTheDesktopsAccessibilityTree)
{
    // As a screen reader starting up says so; the session bus is shared with the test programs that run after
    // this one, so it is said back when the test ends.
    struct ScreenReaderOn {
        static void set(const char* property, bool on)
        {
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                                              "org.freedesktop.DBus.Properties", "Set")
                                               << QStringLiteral("org.a11y.Status") << QString(property)
                                               << QVariant::fromValue(QDBusVariant(on)));
        }
        ScreenReaderOn()
        {
            set("IsEnabled", true);
            set("ScreenReaderEnabled", true);
            // The accessibility bus an earlier program of this session started can be gone while its launcher
            // still names it (its socket removed under it): a screen reader starting then gets a new launcher.
            QString address = busAddress();
            if (!QDBusConnection::connectToBus(address, "a11y-probe").isConnected()) {
                const QDBusReply<uint> launcher = QDBusConnection::sessionBus().interface()->servicePid("org.a11y.Bus");
                if (launcher.isValid() && launcher.value() > 0 && ::kill(pid_t(launcher.value()), SIGTERM) == 0)
                    (void)QTest::qWaitFor(
                        [] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered("org.a11y.Bus"); },
                        10000);
                set("IsEnabled", true);
                set("ScreenReaderEnabled", true);
                address = busAddress();
            }
            QDBusConnection::disconnectFromBus("a11y-probe");
            // GTK's bridge would otherwise read the bus from the display's AT_SPI_BUS property, which may still
            // name the old one.
            if (!address.isEmpty())
                qputenv("AT_SPI_BUS_ADDRESS", address.toUtf8());
        }
        static QString busAddress()
        {
            const QDBusMessage reply = QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
            return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
        }
        ~ScreenReaderOn()
        {
            qunsetenv("AT_SPI_BUS_ADDRESS");
            set("ScreenReaderEnabled", false);
            set("IsEnabled", false);
        }
    } screenReader;
    openWindow();
    QTest::mouseClick(window->findChild<QPushButton*>("signInButton"), Qt::LeftButton);
    SSO::LoginDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window->findChild<SSO::LoginDialog*>("loginDialog")); }, 20000));
    DurUDOr::PlatformView* page = dialog->GetEmbedWidget()->GetWebWidget()->GetPlatformView();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return guitest::runScript(*page, "document.getElementById('password') ? 'yes' : 'no'", 2000) == "yes"; },
        60000));
    std::vector<AtspiNode> tree;
    // Whether an object (`role` and `name`; any role when empty) has one below it.
    const auto under = [&](const AtspiNode& parent, const AtspiNode& child) {
        int parentDepth = -1;
        for (const AtspiNode& node : tree) {
            if (parentDepth >= 0 && node.depth <= parentDepth)
                parentDepth = -1;
            const auto is = [&](const AtspiNode& wanted) {
                return (wanted.role.empty() || node.role == wanted.role) && node.name == wanted.name;
            };
            if (parentDepth < 0 && is(parent))
                parentDepth = node.depth;
            else if (parentDepth >= 0 && is(child))
                return true;
        }
        return false;
    };
    const auto named = [&](const std::string& role, const std::string& name) {
        return std::any_of(tree.begin(), tree.end(),
                           [&](const AtspiNode& node) { return node.role == role && node.name == name; });
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tree = atspiTree();
            return under({"dialog", "The Single Sign On Dialog", 0}, {"filler", "Web page", 0});
        },
        30000))
        << describe(tree);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tree = atspiTree();
            // The engine names few roles; its objects are found by name, inside the page's document.
            const AtspiNode page{"", "Sign in", 0};
            return under(page, {"", "User name", 0}) && under(page, {"", "Password", 0}) &&
                   under(page, {"", "Sign In", 0});
        },
        30000))
        << describe(tree);
    EXPECT_TRUE(named("push button", "Delete token")) << describe(tree);
    EXPECT_TRUE(named("push button", "More commands"));
    EXPECT_TRUE(named("text", "Console"));
    EXPECT_TRUE(named("label", "Domain:"));
}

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
