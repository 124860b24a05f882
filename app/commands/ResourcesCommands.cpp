/*
 * Resource commands for the working repository. Each first gets its repository or node ID from the
 * context, and reports and stops when there is none. It then runs either one search or a batch of
 * folder creations through the context.
 */
#include "app/commands/ResourcesCommands.h"

#include "app/NodeText.h"
#include "app/commands/CommandContext.h"
#include "cloudapi/Factory.h"

namespace ResourcesCommands {

using KivoCloudAPI::Factory;

namespace {

constexpr const char* kNoOrraRepository = "You don't have access to any repository withy Orra configured";

} // namespace

void listResources(const CommandContext& context)
{
    const std::optional<std::string> nodeID = context.workingRepositoryNodeID();
    if (!nodeID) {
        context.report(kNoOrraRepository);
        return;
    }
    const auto resources = context.call(context.factory(),
                                        [&](Factory& f) { return f.Search()->GetResources(*nodeID); });
    if (resources)
        context.reportWithLinks(NodeBasesToString(resources->value));
}

void listPreflightProfiles(const CommandContext& context)
{
    const std::optional<std::string> repoID = context.workingRepositoryID();
    if (!repoID) {
        context.report(kNoOrraRepository);
        return;
    }
    const auto profiles = context.call(context.factory(), [&](Factory& f) {
        return f.Search()->LSRecursive(*repoID + "/KC:Resources/Lintera", {"Folder", "PDM:LinteraPreflightProfile"}, 0,
                                       512, {}, nullptr);
    });
    // The list goes to the console as markup, unlike listResources, whose text goes through
    // reportWithLinks.
    if (profiles)
        context.console(NodeBasesToString(profiles->value));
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
        // The parents come first, so each folder is created after the folder it sits in. Results
        // are not checked, so a folder that already exists does not stop the rest.
        for (const char* folder : {"/KC:Resources", "/KC:Resources/Quillbox", "/KC:Resources/Quillbox/Global"})
            repo->CreateFolder(*repoID + folder);
    });
}

} // namespace ResourcesCommands
