#pragma once

class CommandContext;
class QMenu;
class QWidget;

// The entries of the "Asset(...)" submenu that show widgets of their own; the others are in AssetCommands.
namespace AssetMenu {

// "Get Asset URI...": the selected node's content address in a dialog over `parent`, with a "Copy" button.
void getAssetURI(const CommandContext& context, QWidget* parent);

// Submenus filled once per built menu, when first about to be shown.
void fillLevelDown(const CommandContext& context, QMenu* submenu);
void fillURIs(const CommandContext& context, QMenu* submenu);

} // namespace AssetMenu
