#pragma once

#include <string>

class CommandContext;

// "Cloud Apps", "Swagger" and "Built-in Pages".
namespace CloudAppsCommands {

// "https://" + label + "." + current domain + path, opened in the desktop's browser through a hop link. When the
// token service makes none, its answer is shown in a message box instead.
void openCloudApp(const CommandContext& context, const std::string& label, const std::string& path);

// "Just DuRudEV Browser...": the start page in a web dialog whose address bar takes any address.
void openStartPage(const CommandContext& context);
// The other built-in pages, each in a web dialog with an address bar.
void openBuiltInPage(const CommandContext& context, const std::string& url);

} // namespace CloudAppsCommands
