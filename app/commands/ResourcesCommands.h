#pragma once

class CommandContext;
class QMenu;

// The "Resources" submenu: resources of the working repository.
namespace ResourcesCommands {

// The three "Resources" entries.
void fillResources(const CommandContext& context, QMenu* submenu);

} // namespace ResourcesCommands
