#pragma once

#include <string>

class HomeWindow;
class QMenu;

// Commands of the "Asset(...)" submenu that act on the selected node through the repository and search services
// of the node's own domain. Each reports to the window (toast and console).
namespace AssetCommands {

void goTo(HomeWindow& window);
void selectMyOrganization(HomeWindow& window);
void getLock(HomeWindow& window);
void lock(HomeWindow& window);
void unlock(HomeWindow& window);
void getAssetURI(HomeWindow& window);
void revealInBrowser(HomeWindow& window);
void viewOnline(HomeWindow& window);
void getNodeInfo(HomeWindow& window);
void getNodeFullSource(HomeWindow& window);
void levelUp(HomeWindow& window);
void listChildren(HomeWindow& window);
void listRecursive(HomeWindow& window);
void createSubFolder(HomeWindow& window);
void deleteNode(HomeWindow& window);
void cloneNode(HomeWindow& window);
void moveNode(HomeWindow& window);
void renameNode(HomeWindow& window);

// Submenus filled once per built menu, when first about to be shown.
void fillLevelDown(HomeWindow& window, QMenu* submenu);
void fillURIs(HomeWindow& window, QMenu* submenu);

// "Reveal in Browser (orra)" and "View online (viewer)": the template's "__DOMAIN__" and "__NODEID__" filled,
// then opened signed in when a hop link can be made.
void openNodeInBrowser(HomeWindow& window, const std::string& urlTemplate);

// "a.pdf" -> "a_copy.pdf".
std::string copyName(const std::string& name);

} // namespace AssetCommands
