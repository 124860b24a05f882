#pragma once

class CommandContext;

// The "Experimental" submenu, with its "QuillboxContainer" and "Path Test" submenus. ExperimentalMenu holds the
// entries that show widgets of their own.
namespace ExperimentalCommands {

void toastMessage(const CommandContext& context);
void logout(const CommandContext& context);
void logoutAllSessions(const CommandContext& context);
void logoutAllSessionsInBrowser(const CommandContext& context);
void kivoCloudAPIDevTest(const CommandContext& context);
void createQuillboxContainer(const CommandContext& context);
void checkPath(const CommandContext& context);
void mkdir(const CommandContext& context);
void ls(const CommandContext& context);
void rm(const CommandContext& context);

} // namespace ExperimentalCommands
