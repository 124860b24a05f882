#pragma once

#include <string>

// Opens a web address in the desktop's browser; other schemes are refused with a console line.
void openInBrowser(const std::string& url);
