#pragma once

class CommandContext;
class QMenu;
class QWidget;

// The entries of the "Diagnostics" submenu that show widgets of their own; the others are in DiagnosticsCommands.
namespace DiagnosticsMenu {

// The stored token in a dialog over `parent`, with a "Copy" button.
void showToken(const CommandContext& context, QWidget* parent);
// Puts the live token aside and stores the fake one chosen in a dialog over `parent`.
void stashToken(const CommandContext& context, QWidget* parent);
// Adds one entry per recent-token record of the current identity provider; choosing one makes it the live token.
void fillRecentTokens(const CommandContext& context, QMenu* submenu);

} // namespace DiagnosticsMenu
