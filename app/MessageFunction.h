#pragma once

#include <functional>
#include <string>

// The process-wide way to tell the user something (a toast and a console line) from code that does not know
// the window. GUI thread only.
using MessageFunction = std::function<void(const std::string&)>;

void setMessageFunction(MessageFunction function);

// Dropped while no function is set.
void showMessage(const std::string& text);
