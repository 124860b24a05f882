#pragma once

#include "DurUDOr/HeaderList.h"

#include <functional>
#include <string>

namespace DurUDOr {

// Event callbacks of a platform view; each may be empty.
struct PlatformEventFunctions {
    std::function<void()> escapeCallback;
    std::function<void(bool gained)> focusCallback;
    std::function<bool(const std::string& url)> cookiesFilter;
    std::function<void(const HeaderList& cookies)> cookiesCallback;
    std::function<bool(const std::string& url)> responseFilter;
    std::function<void(int statusCode, const HeaderList& headers)> responseCallback;
};

} // namespace DurUDOr
