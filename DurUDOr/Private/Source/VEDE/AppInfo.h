/*
 * Application language and customer ID that the editor reports to pages.
 */
#pragma once

#include <string>

namespace VEDE {

struct AppInfo {
    std::string language;
    std::string customerID;
};

} // namespace VEDE
