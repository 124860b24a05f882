#pragma once

#include <string>

class CommandContext;

// "About...": notices, title, build and update information.
namespace AboutBox {

void showAbout(const CommandContext& context);

// "Build Date: <Mon dd yyyy>, #<change list>".
std::string buildLine();

} // namespace AboutBox
