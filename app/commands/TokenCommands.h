#pragma once

class HomeWindow;
class QMenu;

// "Diagnostics" commands that show, replace or put aside the token of the current domain.
namespace TokenCommands {

void showToken(HomeWindow& window);
void injectToken(HomeWindow& window);
void stashToken(HomeWindow& window);
void unstashToken(HomeWindow& window);
// Adds one entry per recent-token record of the current identity provider; choosing one makes it the live token.
void fillRecentTokens(HomeWindow& window, QMenu* submenu);

} // namespace TokenCommands
