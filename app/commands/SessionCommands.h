#pragma once

class HomeWindow;

// Commands about the web sessions behind the token.
namespace SessionCommands {

void mySessions(HomeWindow& window);
void logout(HomeWindow& window);
void logoutAllSessions(HomeWindow& window);
void logoutAllSessionsInBrowser(HomeWindow& window);
void openIAMAdmin(HomeWindow& window);

} // namespace SessionCommands
