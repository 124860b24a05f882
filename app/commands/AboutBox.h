#pragma once

#include <string>

class CommandContext;
class QWidget;

// "About...": notices, title, build and update information.
namespace AboutBox {

// The box goes over `parent`.
void showAbout(const CommandContext& context, QWidget* parent);

// "Build Date: <Mon dd yyyy>, #<change list>".
std::string buildLine();

} // namespace AboutBox
