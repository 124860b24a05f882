#include "app/commands/ResourcesCommands.h"

#include "app/HomeWindow.h"
#include "app/MessageFunction.h"
#include "app/ShowError.h"
#include "app/NodeText.h"
#include "app/commands/CommandRunner.h"
#include "app/commands/CommandSupport.h"
#include "cloudapi/Factory.h"

#include <QAction>
#include <QMenu>

#include <functional>

using Commands::report;

namespace ResourcesCommands {

namespace {

constexpr const char* kNoOrraRepository = "You don't have access to any repository withy Orra configured";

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
    Commands::runWaiting(window, [&] {
        for (const char* folder : {"/KC:Resources", "/KC:Resources/Quillbox", "/KC:Resources/Quillbox/Global"})
            repo->CreateFolder(*repoID + folder);
    });
}

} // namespace

void fillResources(HomeWindow& window, QMenu* submenu)
{
    addAction(window, submenu, "List Resources", listResources);
    addAction(window, submenu, "List PDM:LinteraPreflightProfile", listPreflightProfiles);
    addAction(window, submenu, "Setup Quillbox Resources", setupQuillboxResources);
}

} // namespace ResourcesCommands
