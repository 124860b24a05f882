#pragma once

#include <string>

// Opens a web address in the desktop's browser.
void openInBrowser(const std::string& url);
