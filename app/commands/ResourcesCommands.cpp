#include "app/commands/ResourcesCommands.h"

#include "app/MessageFunction.h"
#include "app/ShowError.h"
#include "app/NodeText.h"
#include "app/commands/CommandContext.h"
#include "cloudapi/Factory.h"

#include <QAction>
#include <QMenu>

#include <functional>

namespace ResourcesCommands {

namespace {

constexpr const char* kNoOrraRepository = "You don't have access to any repository withy Orra configured";

void addAction(const CommandContext& context, QMenu* menu, const char* title,
               std::function<void(const CommandContext&)> command)
{
    QAction* action = menu->addAction(title);
    QObject::connect(action, &QAction::triggered, context.parentWidget(), [context, command] { command(context); });
}

void listResources(const CommandContext& context)
{
    const std::optional<std::string> nodeID = context.workingRepositoryNodeID();
    if (!nodeID) {
        context.report(kNoOrraRepository);
        return;
    }
    const auto factory = context.factory();
    const auto resources = context.waitFor([&] { return factory->Search()->GetResources(*nodeID); });
    if (resources.httpCode == 200)
        context.reportWithLinks(NodeBasesToString(resources.value));
    else
        showMessage(KivoCloudAPI::ToErrorMessage(resources));
}

void listPreflightProfiles(const CommandContext& context)
{
    const std::optional<std::string> repoID = context.workingRepositoryID();
    if (!repoID) {
        context.report(kNoOrraRepository);
        return;
    }
    const auto factory = context.factory();
    const auto profiles = context.waitFor([&] {
        return factory->Search()->LSRecursive(*repoID + "/KC:Resources/Lintera",
                                              {"Folder", "PDM:LinteraPreflightProfile"}, 0, 512, {}, nullptr);
    });
    if (profiles.httpCode == 200)
        context.console(NodeBasesToString(profiles.value));
    else
        showMessage(KivoCloudAPI::ToErrorMessage(profiles));
}

void setupQuillboxResources(const CommandContext& context)
{
    const std::optional<std::string> repoID = context.workingRepositoryID();
    if (!repoID) {
        context.report("No working organization");
        return;
    }
    const auto repo = context.factory()->Repo();
    context.runWaiting([&] {
        for (const char* folder : {"/KC:Resources", "/KC:Resources/Quillbox", "/KC:Resources/Quillbox/Global"})
            repo->CreateFolder(*repoID + folder);
    });
}

} // namespace

void fillResources(const CommandContext& context, QMenu* submenu)
{
    addAction(context, submenu, "List Resources", listResources);
    addAction(context, submenu, "List PDM:LinteraPreflightProfile", listPreflightProfiles);
    addAction(context, submenu, "Setup Quillbox Resources", setupQuillboxResources);
}

} // namespace ResourcesCommands
