#pragma once

class HomeWindow;

// The "Experimental" submenu, with its "QuillboxContainer" and "Path Test" submenus.
namespace ExperimentalCommands {

void toastMessage(HomeWindow& window);
void signInModal(HomeWindow& window);
void logout(HomeWindow& window);
void logoutAllSessions(HomeWindow& window);
void logoutAllSessionsInBrowser(HomeWindow& window);
void kivoCloudAPIDevTest(HomeWindow& window);
// One configuration dialog for the life of the program, shown again as it was left.
void cloudConfigure(HomeWindow& window);
void createQuillboxContainer(HomeWindow& window);
void checkPath(HomeWindow& window);
void mkdir(HomeWindow& window);
void ls(HomeWindow& window);
void rm(HomeWindow& window);
void browsePlyset(HomeWindow& window);

} // namespace ExperimentalCommands
