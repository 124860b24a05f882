#pragma once

class HomeWindow;
class QMenu;

// The "Resources" submenu: resources of the working repository.
namespace ResourcesCommands {

// The three "Resources" entries.
void fillResources(HomeWindow& window, QMenu* submenu);

} // namespace ResourcesCommands
