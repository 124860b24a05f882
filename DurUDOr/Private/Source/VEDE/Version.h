/*
 * Three-part version number the editor reports to pages, zero by default.
 */
#pragma once

#include <cstdint>

namespace VEDE {

struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
};

} // namespace VEDE
