#pragma once

#include <cstdint>
#include <string>

namespace VEDE {

// Result of every editor operation; success is exactly code 0 with an empty message.
struct Error {
    int32_t code = 0;
    std::string message;

    static const Error OK;

    bool operator==(const Error& other) const { return code == other.code && message == other.message; }
    bool operator!=(const Error& other) const { return !(*this == other); }
};

inline const Error Error::OK{0, std::string()};

} // namespace VEDE
