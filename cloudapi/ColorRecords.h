#pragma once

#include <string>

namespace KivoCloudAPI {

// One ink book of an organization; `key` is its member name in "inkBooks", or its index when that is an array.
struct InkBook {
    std::string organization;
    std::string name;
    std::string guiName;
    std::string key;
};

} // namespace KivoCloudAPI
