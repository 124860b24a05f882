#pragma once

class HomeWindow;
class QMenu;

// The "Diagnostics" submenu: the token of the current domain, the sessions behind it, the preferences folder and
// node information.
namespace DiagnosticsCommands {

void showToken(HomeWindow& window);
void injectToken(HomeWindow& window);
void stashToken(HomeWindow& window);
void unstashToken(HomeWindow& window);
// Adds one entry per recent-token record of the current identity provider; choosing one makes it the live token.
void fillRecentTokens(HomeWindow& window, QMenu* submenu);
void mySessions(HomeWindow& window);
void showPrefsFolder(HomeWindow& window);
void getNodeInfo(HomeWindow& window);
void openIAMAdmin(HomeWindow& window);

} // namespace DiagnosticsCommands
