#pragma once

class CommandContext;

// The "User" submenu: the signed-in user, their organizations and sites.
namespace UserCommands {

void iamUserInfo(const CommandContext& context);
void organizationsIAM(const CommandContext& context);
void myOrraOrganizations(const CommandContext& context);
void myOrraSites(const CommandContext& context);
void myOrganizationsOnAllClusters(const CommandContext& context);

} // namespace UserCommands
