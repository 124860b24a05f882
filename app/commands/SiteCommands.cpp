/*
 * Site, IAM and path commands that act on the home window directly, plus the Resources submenu
 * built from local handlers. Each command takes the window's factory, runs its request through
 * Commands::waitFor, and reports through the window's console, a message or the error display.
 * askPath screens remote paths before any path request is made. cloudConfigure keeps one web
 * dialog for the life of the program, tied to the window's destruction.
 * myOrganizationsOnAllClusters builds a factory for each scanned domain on the GUI thread, then
 * scans them all in one wait.
 */
#include "app/commands/SiteCommands.h"

#include "app/ConsoleMarkup.h"
#include "app/HomeWindow.h"
#include "app/MessageFunction.h"
#include "app/NodeText.h"
#include "app/ShowError.h"
#include "app/commands/ClusterScan.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/CommandSupport.h"
#include "DurUDOr/WebDialog.h"
#include "cloudapi/CloudOperator.h"
#include "cloudapi/FS.h"
#include "cloudapi/Factory.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/QVStrings.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>

using Commands::report;

namespace SiteCommands {

namespace {

constexpr const char* kNoOrraRepository = "You don't have access to any repository withy Orra configured";

// Asks for a remote path; nothing when cancelled, left empty, or when it holds "." or ".." parts, which the
// request's URL would resolve into another address.
std::optional<std::string> askPath(HomeWindow& window, const std::string& title)
{
    // Both a missing answer and an empty one end the command.
    const std::optional<std::string> path = window.userInputNodePath(title, "Node Path:", "");
    if (!path || path->empty())
        return std::nullopt;
    if (!Commands::isContainedRemoteName(*path)) {
        report(window, "Not a valid node path: \"" + *path + "\"");
        return std::nullopt;
    }
    return path;
}

// The command is copied into the connection, and the window is captured by reference. The window
// is the connection's context object, so Qt drops the connection when the window is destroyed and
// the reference is never used after that.
void addAction(HomeWindow& window, QMenu* menu, const char* title, std::function<void(HomeWindow&)> command)
{
    QAction* action = menu->addAction(title);
    QObject::connect(action, &QAction::triggered, &window, [&window, command] { command(window); });
}

void listResources(HomeWindow& window)
{
    const std::optional<std::string> nodeID = window.orraRepoNodeID();
    if (!nodeID) {
        report(window, kNoOrraRepository);
        return;
    }
    const auto factory = window.factory();
    const auto resources = Commands::waitFor(window, [&] { return factory->Search()->GetResources(*nodeID); });
    // On failure, the text from ToErrorMessage goes to the free showMessage function, not to the
    // window's console.
    if (resources.httpCode == 200)
        Commands::reportWithLinks(window, NodeBasesToString(resources.value));
    else
        showMessage(KivoCloudAPI::ToErrorMessage(resources));
}

void listPreflightProfiles(HomeWindow& window)
{
    const std::optional<std::string> repoID = window.orraRepoID();
    if (!repoID) {
        report(window, kNoOrraRepository);
        return;
    }
    const auto factory = window.factory();
    const auto profiles = Commands::waitFor(window, [&] {
        return factory->Search()->LSRecursive(*repoID + "/KC:Resources/Lintera",
                                              {"Folder", "PDM:LinteraPreflightProfile"}, 0, 512, {}, nullptr);
    });
    if (profiles.httpCode == 200)
        window.appendToConsole(NodeBasesToString(profiles.value));
    else
        showMessage(KivoCloudAPI::ToErrorMessage(profiles));
}

void setupQuillboxResources(HomeWindow& window)
{
    const std::optional<std::string> repoID = window.orraRepoID();
    if (!repoID) {
        report(window, "No working organization");
        return;
    }
    const auto repo = window.factory()->Repo();
    // The three folders are created parent first within one wait. Results are not checked, so one
    // that already exists does not stop the next.
    Commands::runWaiting(window, [&] {
        for (const char* folder : {"/KC:Resources", "/KC:Resources/Quillbox", "/KC:Resources/Quillbox/Global"})
            repo->CreateFolder(*repoID + folder);
    });
}

} // namespace

void cloudConfigure(HomeWindow& window)
{
    // QPointer nulls itself when the dialog is deleted, so after the window is gone the next call
    // builds a fresh dialog instead of using a dead one.
    static QPointer<WebDialog> sDialog;
    if (!sDialog) {
        sDialog = new WebDialog(nullptr, window.hopTo("https://vettra." + window.mDomain + "/sites/"));
        sDialog->setObjectName("cloudConfigureDialog");
        // It has no parent, so that it outlives a menu; it must not keep the program running once the home window
        // is closed, nor outlive it.
        sDialog->setAttribute(Qt::WA_QuitOnClose, false);
        // deleteLater, not delete, lets the dialog go once control returns to the event loop after
        // the window's destroyed signal.
        QObject::connect(&window, &QObject::destroyed, sDialog, &QObject::deleteLater);
    }
    sDialog->Reveal();
}

void createQuillboxContainer(HomeWindow& window)
{
    if (!window.mCloudOperator)
        return;
    // A copy: a token change while the request runs replaces the window's operator.
    CloudOperator cloudOperator = *window.mCloudOperator;
    Commands::runWaiting(window, [&] { cloudOperator.ensureQuillboxContainer(); });
}

void checkPath(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "Check Path")) {
        const KivoCloudAPI::FS fs(window.factory());
        // A bool result gives only YES or NO; no error detail reaches the user.
        const bool exists = Commands::waitFor(window, [&] { return fs.pathExists(*path); });
        report(window, QV::strprintf("Path exists ? %s", exists ? "YES" : "NO"));
    }
}

void mkdir(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "mkdir")) {
        const KivoCloudAPI::FS fs(window.factory());
        const bool created = Commands::waitFor(window, [&] { return fs.mkdir(*path); });
        report(window, QV::strprintf("dir created ? %s", created ? "YES" : "NO"));
    }
}

void ls(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "ls")) {
        std::string text = "files:";
        const KivoCloudAPI::FS fs(window.factory());
        // The listing returned by waitFor is looped over straight away, and each name becomes a
        // tab-indented line.
        for (const std::string& file : Commands::waitFor(window, [&] { return fs.lsFiles(*path); }))
            text += "\n\t" + file;
        report(window, text);
    }
}

void rm(HomeWindow& window)
{
    if (const std::optional<std::string> path = askPath(window, "rm")) {
        const KivoCloudAPI::FS fs(window.factory());
        const bool removed = Commands::waitFor(window, [&] { return fs.rm(*path); });
        report(window, QV::strprintf("Removed ? %s", removed ? "YES" : "NO"));
    }
}

void browsePlyset(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto found = Commands::waitFor(window, [&] {
        return factory->Search()->SearchAll({KivoCloudAPI::KVP{"nodeType", "Plyset:DiscoveryNode"}}, 0, 512);
    });
    // The notice appears only when the search succeeded without an exception and found nothing.
    // The browser opens afterwards in every case, including when the search failed.
    if (found.httpCode == 200 && !found.exception && found.value.empty()) {
        QMessageBox box;
        box.setObjectName("noPlysetMessage");
        box.setText("There is no Plyset Repository deployed on current cluster.");
        box.exec();
    }
    // The dialog is modal and has no parent: exec blocks until the browser dialog is closed, and
    // the dialog is destroyed when the function returns.
    WebDialog dialog(nullptr, window.hopTo("https://plyset." + window.mDomain + "/index"));
    dialog.setObjectName("plysetBrowser");
    dialog.setAddressBarVisible(true);
    dialog.resize(600, 400);
    dialog.setSizeGripEnabled(true);
    dialog.exec();
}

void iamUserInfo(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto info = Commands::waitFor(window, [&] { return factory->IAM()->GetCurrentUserInfoAsString(); });
    // A failed request reports nothing.
    if (info.httpCode == 200)
        report(window, info.value);
}

void organizationsIAM(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto organizations = Commands::waitFor(window, [&] { return factory->IAM()->GetOrganizations(); });
    // Any code but 200 goes to showError, and no list is printed.
    if (organizations.httpCode != 200) {
        showError(organizations);
        return;
    }
    std::string text = "Organizations:";
    for (const KivoCloudAPI::IAMOrganization& organization : organizations.value)
        text += "\n\t" + organization.readableName + ", " + organization.nodeId;
    window.appendToConsole(consoleText(text));
}

void myOrraOrganizations(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto sites = Commands::waitFor(window, [&] { return factory->Search()->GetSites({"orra"}); });
    if (sites.httpCode != 200) {
        showError(sites);
        return;
    }
    std::string text = "Orra Sites: ";
    for (const KivoCloudAPI::Site& site : sites.value)
        text += "\n\tname: " + site.siteName + ", repoID: " + site.repositoryID;
    report(window, text);
}

void myOrraSites(HomeWindow& window)
{
    const auto factory = window.factory();
    const auto sites = Commands::waitFor(window, [&] {
        // Both requests run within one wait, because the second needs the organization ID returned
        // by the first.
        const auto user = factory->IAM()->GetCurrentUserInfo();
        // If the user info request fails, the sites are still requested, with an empty
        // organization ID.
        const std::string organizationID = user.httpCode == 200 ? user.value.organizationID : std::string();
        return factory->Orra()->GetSites(organizationID);
    });
    // A failed site request ends quietly, with no message.
    if (sites.httpCode != 200)
        return;
    std::string text = "Sites:";
    for (const KivoCloudAPI::OrraSiteInfo& site : sites.value)
        text += "\n\t" + site.name + ", path: " + site.path + ", repoId: " + site.repoId;
    report(window, text);
}

void myOrganizationsOnAllClusters(HomeWindow& window)
{
    // The factories are made here: a refused domain is told on the GUI thread, and nothing is sent to it.
    std::map<std::string, std::shared_ptr<KivoCloudAPI::Factory>> factories;
    const std::vector<std::string> domains = Deployment::scanDomainsFor(window.mDomain);
    for (const std::string& domain : domains)
        factories[domain] = window.makeFactoryForDomain(domain);
    const std::vector<ClusterScan::OrgDomain> rows = Commands::waitFor(window, [&] {
        // Every scanned domain was put into the map above, so factories.at never misses, and the
        // worker only reads the map.
        return ClusterScan::scan(domains, [&factories](const std::string& domain) { return factories.at(domain); });
    });
    window.appendToConsole(consoleText(ClusterScan::resultText(rows)));
}

void fillResources(HomeWindow& window, QMenu* submenu)
{
    // Each entry calls a handler from the unnamed namespace above, so these three handlers are
    // reached only through this submenu.
    addAction(window, submenu, "List Resources", listResources);
    addAction(window, submenu, "List PDM:LinteraPreflightProfile", listPreflightProfiles);
    addAction(window, submenu, "Setup Quillbox Resources", setupQuillboxResources);
}

} // namespace SiteCommands
