#pragma once

class HomeWindow;

// The "User" submenu: the signed-in user, their organizations and sites.
namespace UserCommands {

void iamUserInfo(HomeWindow& window);
void organizationsIAM(HomeWindow& window);
void myOrraOrganizations(HomeWindow& window);
void myOrraSites(HomeWindow& window);
void myOrganizationsOnAllClusters(HomeWindow& window);

} // namespace UserCommands
