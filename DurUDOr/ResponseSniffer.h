#pragma once

#include "DurUDOr/HeaderList.h"

#include <functional>
#include <string>

namespace DurUDOr {

// Receives status and headers of responses whose URL the filter accepts.
struct ResponseSniffer {
    std::function<bool(const std::string& url)> filter;
    std::function<void(int statusCode, const HeaderList& headers)> callback;
};

} // namespace DurUDOr
