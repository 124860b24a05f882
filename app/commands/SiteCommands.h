#pragma once

class HomeWindow;
class QMenu;

// Organization, site, resource and remote-path commands ("User", "Resources" and part of "Experimental").
namespace SiteCommands {

// One configuration dialog for the life of the program, shown again as it was left.
void cloudConfigure(HomeWindow& window);
void createQuillboxContainer(HomeWindow& window);
void checkPath(HomeWindow& window);
void mkdir(HomeWindow& window);
void ls(HomeWindow& window);
void rm(HomeWindow& window);
void browsePlyset(HomeWindow& window);
void iamUserInfo(HomeWindow& window);
void organizationsIAM(HomeWindow& window);
void myOrraOrganizations(HomeWindow& window);
void myOrraSites(HomeWindow& window);
void myOrganizationsOnAllClusters(HomeWindow& window);
// The three "Resources" entries.
void fillResources(HomeWindow& window, QMenu* submenu);

} // namespace SiteCommands
