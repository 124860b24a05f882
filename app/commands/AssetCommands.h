#pragma once

#include <string>

class CommandContext;

// Commands of the "Asset(...)" submenu that act on the selected node through the repository and search services
// of the node's own domain. Each reports through its context (toast and console); AssetMenu holds the entries that
// show widgets of their own.
namespace AssetCommands {

void goTo(const CommandContext& context);
void selectMyOrganization(const CommandContext& context);
void getLock(const CommandContext& context);
void lock(const CommandContext& context);
void unlock(const CommandContext& context);
void revealInBrowser(const CommandContext& context);
void viewOnline(const CommandContext& context);
void getNodeInfo(const CommandContext& context);
void getNodeFullSource(const CommandContext& context);
void levelUp(const CommandContext& context);
void listChildren(const CommandContext& context);
void listRecursive(const CommandContext& context);
void createSubFolder(const CommandContext& context);
void deleteNode(const CommandContext& context);
void cloneNode(const CommandContext& context);
void moveNode(const CommandContext& context);
void renameNode(const CommandContext& context);

// "Reveal in Browser (orra)" and "View online (viewer)": the template's "__DOMAIN__" and "__NODEID__" filled,
// then opened signed in when a hop link can be made.
void openNodeInBrowser(const CommandContext& context, const std::string& urlTemplate);

} // namespace AssetCommands
