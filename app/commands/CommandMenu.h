#pragma once

class CommandContext;
class QMenu;
class QWidget;

// The "..." menu. Built anew for every click, so the enabling rules and titles follow the window's state:
//   T a token was read at the last status refresh, S the current domain has a stashed token,
//   A an asset is selected, N the selected asset is resolved.
// Each entry calls one command function with the context it was built with; commands with dialogs of their own
// get the window too, to put them over. Each submenu's commands live in the file named after it
// (DiagnosticsCommands, ExperimentalCommands, UserCommands, ResourcesCommands, AssetCommands, CloudAppsCommands for
// "Cloud Apps", "Swagger" and "Built-in Pages"), those that show widgets of their own in its Menu file
// (DiagnosticsMenu, ExperimentalMenu, AssetMenu), beside the asset browser, the upload and the About box. Submenus
// filled on demand call their fill function once per built menu (the dynamic property "isLoaded" marks a filled
// submenu).
namespace CommandMenu {

void build(const CommandContext& context, QWidget* window, QMenu* menu);

} // namespace CommandMenu
