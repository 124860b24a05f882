/*
 * Builds the window's "..." menu from the session's state at the moment of the click. build reads
 * four enabling conditions once, then each add function creates a submenu whose entries are
 * enabled or disabled from those conditions. Every entry's triggered signal goes to a lambda
 * holding its own copy of the Window, so the command later runs with the context the menu was
 * built with. The wrappers inContext and overWindow adapt command functions that take only the
 * context, or the context and a parent widget, to the single Command shape. Some submenus are
 * filled lazily by fillOnFirstShow, which tags them with a dynamic property so their fill runs
 * once per built menu.
 */
#include "app/commands/CommandMenu.h"

#include "app/SessionModel.h"
#include "app/commands/AboutBox.h"
#include "app/commands/AssetBrowser.h"
#include "app/commands/AssetCommands.h"
#include "app/commands/AssetMenu.h"
#include "app/commands/CloudAppsCommands.h"
#include "app/commands/CommandContext.h"
#include "app/commands/DiagnosticsCommands.h"
#include "app/commands/DiagnosticsMenu.h"
#include "app/commands/ExperimentalCommands.h"
#include "app/commands/ExperimentalMenu.h"
#include "app/commands/NodeUpload.h"
#include "app/commands/ResourcesCommands.h"
#include "app/commands/UserCommands.h"
#include "helpers/DeploymentConfig.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include <functional>

namespace {

// The menu's context: the session and the window's interface, and the window itself, which the entries' dialogs go
// over and whose life bounds the entries' connections.
struct Window {
    // Held by value, so every lambda that captures a Window keeps its own copy of the context,
    // independent of the caller's object.
    CommandContext context;
    // Not owned here; it is the parent handed to dialog commands and the receiver of every entry
    // connection, so those connections end when this widget is destroyed.
    QWidget* widget;
};

using Command = std::function<void(const Window&)>;
using Filler = std::function<void(const Window&, QMenu*)>;
using ContextCommand = std::function<void(const CommandContext&)>;
using ContextFiller = std::function<void(const CommandContext&, QMenu*)>;
using DialogCommand = std::function<void(const CommandContext&, QWidget*)>;

// Only the property's validity is tested, so any stored value marks the submenu as filled; the
// value true is never read back.
constexpr const char* kLoadedProperty = "isLoaded";

// A disabled action cannot be triggered, so `enabled` alone decides whether `command` can run from
// this entry. The lambda copies both the Window and the command, so neither has to outlive this
// call.
QAction* addEntry(const Window& window, QMenu* menu, const QString& title, bool enabled, Command command)
{
    QAction* action = menu->addAction(title);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, window.widget, [window, command] { command(window); });
    return action;
}

// A command that takes its context.
Command inContext(ContextCommand command)
{
    // Drops the widget: the wrapped command only ever sees the context copy held in the Window.
    return [command](const Window& window) { command(window.context); };
}

// A command with dialogs of its own, over the window.
Command overWindow(DialogCommand command)
{
    // Passes the window widget along so the command's own dialogs can be parented to it.
    return [command](const Window& window) { command(window.context, window.widget); };
}

// Same adaptation for fill functions; the submenu pointer is handed through unchanged.
Filler inContext(ContextFiller fill)
{
    return [fill](const Window& window, QMenu* submenu) { fill(window.context, submenu); };
}

// The "Resources" entries, added when the submenu is first shown.
void fillResources(const CommandContext& context, QMenu* submenu)
{
    // Each pair is a title and the context-only command it triggers; none of these opens a dialog
    // of its own, so no parent widget is passed.
    const std::pair<const char*, ContextCommand> entries[] = {
        {"List Resources", ResourcesCommands::listResources},
        {"List PDM:LinteraPreflightProfile", ResourcesCommands::listPreflightProfiles},
        {"Setup Quillbox Resources", ResourcesCommands::setupQuillboxResources},
    };
    for (const auto& [title, command] : entries) {
        QAction* action = submenu->addAction(title);
        // The receiver here is the submenu rather than the window, so these connections end with
        // the submenu. `command = command` copies the structured binding into the lambda, which a
        // capture list cannot name directly before C++20.
        QObject::connect(action, &QAction::triggered, submenu, [context, command = command] { command(context); });
    }
}

// Disabling the submenu's menu action greys its title and keeps it from opening, so its entries
// and any lazy fill become unreachable.
QMenu* addSubmenu(QMenu* menu, const QString& title, bool enabled = true)
{
    QMenu* submenu = menu->addMenu(title);
    submenu->menuAction()->setEnabled(enabled);
    return submenu;
}

// The submenu's entries are added when it is first about to be shown within this built menu.
void fillOnFirstShow(const Window& window, QMenu* submenu, Filler fill)
{
    // aboutToShow fires on every opening, so the property check below is what limits the fill to
    // the first opening of this submenu.
    QObject::connect(submenu, &QMenu::aboutToShow, window.widget, [window, submenu, fill] {
        if (submenu->property(kLoadedProperty).isValid())
            return;
        fill(window, submenu);
        // Set only after the fill has added its entries; later openings return early and reuse
        // those entries.
        submenu->setProperty(kLoadedProperty, true);
    });
}

// The enabling conditions, computed once in build; the trailing letters T, S, A and N are the
// short names used for them.
struct Conditions {
    bool token = false; // T
    bool stash = false; // S
    bool asset = false; // A
    bool resolved = false; // N
};

// Show Token, Inject Token, Show prefs folder and open IAM Admin work without a token; Stash, My
// Sessions and Get Node Info need a current token, and Unstash needs a stashed one. Recent Tokens
// is filled on first show.
void addDiagnostics(const Window& window, QMenu* menu, const Conditions& is)
{
    QMenu* sub = addSubmenu(menu, "Diagnostics");
    addEntry(window, sub, "Show Token...", true, overWindow(DiagnosticsMenu::showToken));
    addEntry(window, sub, "Inject Token...", true, inContext(DiagnosticsCommands::injectToken));
    addEntry(window, sub, "Stash Token...", is.token, overWindow(DiagnosticsMenu::stashToken));
    addEntry(window, sub, "Unstash Token...", is.stash, inContext(DiagnosticsCommands::unstashToken));
    fillOnFirstShow(window, addSubmenu(sub, "Recent Tokens"), inContext(DiagnosticsMenu::fillRecentTokens));
    addEntry(window, sub, "My Sessions...", is.token, inContext(DiagnosticsCommands::mySessions));
    addEntry(window, sub, "Show prefs folder", true, inContext(DiagnosticsCommands::showPrefsFolder));
    addEntry(window, sub, "Get Node Info...", is.token, inContext(DiagnosticsCommands::getNodeInfo));
    addEntry(window, sub, "open IAM Admin", true, inContext(DiagnosticsCommands::openIAMAdmin));
}

// Most entries here run without a token; Logout, Logout All Sessions, Cloud Configure and
// everything under QuillboxContainer and Path Test need one.
void addExperimental(const Window& window, QMenu* menu, const Conditions& is)
{
    QMenu* sub = addSubmenu(menu, "Experimental");
    addEntry(window, sub, "Toast Message", true, inContext(ExperimentalCommands::toastMessage));
    addEntry(window, sub, "SignIn Modal (dev)...", true, overWindow(ExperimentalMenu::signInModal));
    addEntry(window, sub, "Logout", is.token, inContext(ExperimentalCommands::logout));
    addEntry(window, sub, "Logout All Sessions", is.token, inContext(ExperimentalCommands::logoutAllSessions));
    addEntry(window, sub, "Logout All Sessions in Browser", true,
             inContext(ExperimentalCommands::logoutAllSessionsInBrowser));
    addEntry(window, sub, "KivoCloudAPI dev test", true, inContext(ExperimentalCommands::kivoCloudAPIDevTest));
    addEntry(window, sub, "Cloud Configure...", is.token, overWindow(ExperimentalMenu::cloudConfigure));

    // Both the submenu and its single entry depend on the token, so without one the whole submenu
    // is greyed and cannot open.
    QMenu* quillbox = addSubmenu(sub, "QuillboxContainer", is.token);
    addEntry(window, quillbox, "Create QuillboxContainer", is.token,
             inContext(ExperimentalCommands::createQuillboxContainer));

    // Unlike QuillboxContainer, this submenu stays enabled without a token, so its four entries
    // can be seen but are greyed.
    QMenu* paths = addSubmenu(sub, "Path Test");
    addEntry(window, paths, "Check Path", is.token, inContext(ExperimentalCommands::checkPath));
    addEntry(window, paths, "mkdir", is.token, inContext(ExperimentalCommands::mkdir));
    addEntry(window, paths, "ls", is.token, inContext(ExperimentalCommands::ls));
    addEntry(window, paths, "rm", is.token, inContext(ExperimentalCommands::rm));

    addEntry(window, sub, "Browse Plyset...", true, inContext(ExperimentalMenu::browsePlyset));
}

// Every entry needs a token, though the submenu itself stays enabled and opens either way.
void addUser(const Window& window, QMenu* menu, const Conditions& is)
{
    QMenu* sub = addSubmenu(menu, "User");
    addEntry(window, sub, "IAM User Info", is.token, inContext(UserCommands::iamUserInfo));
    addEntry(window, sub, "Organizations (IAM)", is.token, inContext(UserCommands::organizationsIAM));
    addEntry(window, sub, "My Orra Organizations (current cluster)", is.token,
             inContext(UserCommands::myOrraOrganizations));
    addEntry(window, sub, "My OrraSites (Orra api)", is.token, inContext(UserCommands::myOrraSites));
    addEntry(window, sub, "My Organizations on *all clusters*", is.token,
             inContext(UserCommands::myOrganizationsOnAllClusters));
}

// Most entries need a selected asset (A); only Unlock needs a resolved node (N). Browse, Go to,
// Reveal in Browser and View online are always enabled, and Select my organization needs a token.
void addAsset(const Window& window, QMenu* menu, const Conditions& is)
{
    const std::optional<Node>& node = window.context.selectedNode();
    // The title names the resolved node, e.g. "Asset(reports)", or reads "Asset(null)" when no
    // node is resolved, even if an asset URI is selected.
    const QString name = node ? QString::fromStdString(node->name) : "null";
    QMenu* sub = addSubmenu(menu, "Asset(" + name + ")");
    // The title depends on whether an asset is selected, but both titles open the same asset
    // browser.
    addEntry(window, sub, is.asset ? "Change Asset..." : "Browse Assets...", true,
             overWindow(AssetBrowser::browseAssets));
    addEntry(window, sub, "Go to (nodeid|path|uri)...", true, inContext(AssetCommands::goTo));
    addEntry(window, sub, "Select my organization", is.token, inContext(AssetCommands::selectMyOrganization));
    // Clearing the selection is done inline on the session rather than through a separate command
    // function.
    addEntry(window, sub, "Flush Selection", is.asset, [](const Window& w) { w.context.session().clearSelection(); });
    addEntry(window, sub, "GetLock", is.asset, inContext(AssetCommands::getLock));
    addEntry(window, sub, "Lock", is.asset, inContext(AssetCommands::lock));
    addEntry(window, sub, "Unlock", is.resolved, inContext(AssetCommands::unlock));
    addEntry(window, sub, "Get Asset URI...", is.asset, overWindow(AssetMenu::getAssetURI));
    addEntry(window, sub, "Reveal in Browser (orra)", true, inContext(AssetCommands::revealInBrowser));
    addEntry(window, sub, "View online (viewer)", true, inContext(AssetCommands::viewOnline));
    addEntry(window, sub, "Get Node Info", is.asset, inContext(AssetCommands::getNodeInfo));
    addEntry(window, sub, "Get Node Full Source", is.asset, inContext(AssetCommands::getNodeFullSource));
    addEntry(window, sub, "Level Up", is.asset, inContext(AssetCommands::levelUp));
    // Level Down and URIs below are lazily filled submenus; without a selected asset they are
    // disabled and their fill never runs.
    fillOnFirstShow(window, addSubmenu(sub, "Level Down", is.asset), inContext(AssetMenu::fillLevelDown));
    addEntry(window, sub, "List Children", is.asset, inContext(AssetCommands::listChildren));
    addEntry(window, sub, "List Recursive", is.asset, inContext(AssetCommands::listRecursive));
    addEntry(window, sub, "Create Sub Folder", is.asset, inContext(AssetCommands::createSubFolder));
    fillOnFirstShow(window, addSubmenu(sub, "URIs", is.asset), inContext(AssetMenu::fillURIs));
    addEntry(window, sub, "Upload Files", is.asset, overWindow(NodeUpload::uploadFiles));
    addEntry(window, sub, "Upload Folder", is.asset, overWindow(NodeUpload::uploadFolder));
    addEntry(window, sub, "Delete Node", is.asset, inContext(AssetCommands::deleteNode));
    addEntry(window, sub, "Clone...", is.asset, inContext(AssetCommands::cloneNode));
    addEntry(window, sub, "Move...", is.asset, inContext(AssetCommands::moveNode));
    addEntry(window, sub, "Rename...", is.asset, inContext(AssetCommands::renameNode));
}

// Binds one label and path into a context command; both strings are copied into the lambda, so the
// table rows may be temporaries.
Command cloudApp(const std::string& label, const std::string& path)
{
    return inContext(
        [label, path](const CommandContext& context) { CloudAppsCommands::openCloudApp(context, label, path); });
}

void addCloudApps(const Window& window, QMenu* menu, const Conditions& is)
{
    struct App {
        std::string title, label, path;
    };
    // Each row holds the title, the label passed to openCloudApp and a path. Several titles share
    // a label and differ only by path, e.g. "Orra" opens label "orra" with an empty path and
    // "Ferro APP Tester" the same label with "/test/appconnector". The plyset title comes from the
    // deployment configuration.
    const App apps[] = {
        {"Vettra", "vettra", ""},
        {"Usage Dashboard", "usage", ""},
        {"Dulm", "dulm", ""},
        {Deployment::plysetEntryText(), "plyset", "/index/"},
        {"Orra", "orra", ""},
        {"Ferro APP Tester", "orra", "/test/appconnector"},
        {"RepoMonitor.html", "search", "/static/repo-monitor.html"},
        {"Kibana dashboard", "search", "/_plugin/kibana/app/dashboards"},
    };
    // Both this submenu and Swagger are disabled without a token while their entries are always
    // enabled, so the submenu flag alone gates them.
    QMenu* sub = addSubmenu(menu, "Cloud Apps", is.token);
    for (const App& app : apps)
        addEntry(window, sub, QString::fromStdString(app.title), true, cloudApp(app.label, app.path));

    QMenu* swagger = addSubmenu(menu, "Swagger", is.token);
    // Each label serves as the entry's title and as the app label, always with the path
    // "/swagger/".
    for (const char* label : {"iam", "proxy", "repo", "search", "view", "convert", "events", "token-api", "plyset",
                              "w2p", "vettra", "applink", "orra", "srvint-sso-api", "packshots"})
        addEntry(window, swagger, label, true, cloudApp(label, "/swagger/"));
}

// Copies the address into the lambda, so a temporary string from the deployment configuration is
// enough.
Command builtInPage(const std::string& url)
{
    return inContext([url](const CommandContext& context) { CloudAppsCommands::openBuiltInPage(context, url); });
}

void addBuiltInPages(const Window& window, QMenu* menu)
{
    QMenu* sub = addSubmenu(menu, "Built-in Pages");
    addEntry(window, sub, "Just DuRudEV Browser...", true, inContext(CloudAppsCommands::openStartPage));
    addEntry(window, sub, "VEDE samplesite", true, builtInPage(Deployment::vedeSampleSite()));
    // These two page addresses are used as their own entry titles.
    for (const std::string& page : {Deployment::webFontTestPage(), Deployment::cookieTestPage()})
        addEntry(window, sub, QString::fromStdString(page), true, builtInPage(page));
}

} // namespace

namespace CommandMenu {

// Enabled flags and titles reflect the state at build time; since the menu is built anew for every
// click, they never go stale while it is open.
void build(const CommandContext& context, QWidget* windowWidget, QMenu* menu)
{
    const Window window{context, windowWidget};
    Conditions is;
    is.token = context.token().has_value();
    // An empty stashed token counts as none.
    is.stash = !context.stashedToken().empty();
    // Selection and resolution are tracked separately: an asset URI can be selected while no node
    // is resolved, which leaves Unlock disabled and the asset title reading "null".
    is.asset = context.selectedAsset().has_value();
    is.resolved = context.selectedNode().has_value();

    // Refresh is always enabled and asks the context to update the status that the token condition
    // is read from.
    addEntry(window, menu, "Refresh", true, [](const Window& w) { w.context.refreshStatus(); });
    addDiagnostics(window, menu, is);
    addExperimental(window, menu, is);
    addUser(window, menu, is);
    // Always enabled; its three entries are added on the first opening.
    fillOnFirstShow(window, addSubmenu(menu, "Resources"), inContext(fillResources));
    addAsset(window, menu, is);
    addCloudApps(window, menu, is);
    addBuiltInPages(window, menu);
    // Separates About from the command submenus.
    menu->addSeparator();
    addEntry(window, menu, "About...", true, overWindow(AboutBox::showAbout));
}

} // namespace CommandMenu
