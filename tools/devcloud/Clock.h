#pragma once

#include <cstdint>
#include <string>

namespace devcloud {

// The platform's time: the text of record times, and seconds for what expires (hop links).
class Clock {
public:
    // "2024-05-01T12:00:00.000Z"
    static std::string now();
    static int64_t epochSeconds();
};

} // namespace devcloud
