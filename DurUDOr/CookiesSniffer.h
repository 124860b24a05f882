#pragma once

#include "DurUDOr/HeaderList.h"

#include <functional>
#include <string>

namespace DurUDOr {

// Asks for the cookies of a response's URL (those the engine would send to it) after responses whose URL the
// filter accepts.
struct CookiesSniffer {
    std::function<bool(const std::string& url)> filter;
    std::function<void(const HeaderList& cookies)> callback;
};

} // namespace DurUDOr
