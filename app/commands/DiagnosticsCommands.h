#pragma once

class CommandContext;
class QMenu;

// The "Diagnostics" submenu: the token of the current domain, the sessions behind it, the preferences folder and
// node information.
namespace DiagnosticsCommands {

void showToken(const CommandContext& context);
void injectToken(const CommandContext& context);
void stashToken(const CommandContext& context);
void unstashToken(const CommandContext& context);
// Adds one entry per recent-token record of the current identity provider; choosing one makes it the live token.
void fillRecentTokens(const CommandContext& context, QMenu* submenu);
void mySessions(const CommandContext& context);
void showPrefsFolder(const CommandContext& context);
void getNodeInfo(const CommandContext& context);
void openIAMAdmin(const CommandContext& context);

} // namespace DiagnosticsCommands
