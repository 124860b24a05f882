#pragma once

class CommandContext;

// The "Resources" submenu: resources of the working repository.
namespace ResourcesCommands {

void listResources(const CommandContext& context);
void listPreflightProfiles(const CommandContext& context);
void setupQuillboxResources(const CommandContext& context);

} // namespace ResourcesCommands
