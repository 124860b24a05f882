#pragma once

class CommandContext;

// The "Diagnostics" submenu: the token of the current domain, the sessions behind it, the preferences folder and
// node information. DiagnosticsMenu holds the entries that show widgets of their own.
namespace DiagnosticsCommands {

void injectToken(const CommandContext& context);
void unstashToken(const CommandContext& context);
void mySessions(const CommandContext& context);
void showPrefsFolder(const CommandContext& context);
void getNodeInfo(const CommandContext& context);
void openIAMAdmin(const CommandContext& context);

} // namespace DiagnosticsCommands
