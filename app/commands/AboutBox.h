#pragma once

#include <string>

class CommandContext;

// "About...": notices, title, build and update information.
namespace AboutBox {

void showAbout(const CommandContext& context);

// "TextInSoftware.txt", the "Dependencies" banner, then "dependencies.txt", read from `folder`; a missing file
// adds nothing.
std::string noticeText(const std::string& folder);

// "Build Date: <Mon dd yyyy>, #<change list>".
std::string buildLine();

} // namespace AboutBox
