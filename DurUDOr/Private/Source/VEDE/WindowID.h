#pragma once

#include <cstdint>

// Names a window of the editor; the bridge always passes 0.
typedef int64_t WindowID;
