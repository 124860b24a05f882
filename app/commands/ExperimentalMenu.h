#pragma once

class CommandContext;
class QWidget;

// The entries of the "Experimental" submenu that show widgets of their own; the others are in ExperimentalCommands.
namespace ExperimentalMenu {

// One configuration dialog for the life of the program, shown again as it was left; it goes with `window`.
void cloudConfigure(const CommandContext& context, QWidget* window);
void browsePlyset(const CommandContext& context);
// A sign-in dialog over `parent`; its token becomes the live token.
void signInModal(const CommandContext& context, QWidget* parent);

} // namespace ExperimentalMenu
