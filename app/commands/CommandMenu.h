#pragma once

class HomeWindow;
class QMenu;

// The "..." menu. Built anew for every click, so the enabling rules and titles follow the window's state:
//   T a token was read at the last status refresh, S the current domain has a stashed token,
//   A an asset is selected, N the selected asset is resolved.
// Each entry calls one command function with a CommandContext made from the window when it is chosen. Each
// submenu's commands live in the file named after it (DiagnosticsCommands, ExperimentalCommands, UserCommands,
// ResourcesCommands, AssetCommands, CloudAppsCommands for "Cloud Apps", "Swagger" and "Built-in Pages"), beside the
// asset browser, the upload and the About box. Submenus filled on demand call their fill function once per built
// menu (the dynamic property "isLoaded" marks a filled submenu).
namespace CommandMenu {

void build(HomeWindow& window, QMenu* menu);

} // namespace CommandMenu
