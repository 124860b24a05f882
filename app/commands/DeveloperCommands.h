#pragma once

class HomeWindow;

// The remaining commands of "Refresh", "Diagnostics" and "Experimental" written for developers.
namespace DeveloperCommands {

void refresh(HomeWindow& window);
void showPrefsFolder(HomeWindow& window);
void getNodeInfo(HomeWindow& window);
void toastMessage(HomeWindow& window);
void signInModal(HomeWindow& window);
void kivoCloudAPIDevTest(HomeWindow& window);

} // namespace DeveloperCommands
