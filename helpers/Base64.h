#pragma once

#include <string>

namespace QV {

// RFC 4648 standard alphabet, padded, no line breaks.
std::string base64_encode(const std::string& bytes);

// Stops at the first "=" or character outside the alphabet; never fails, bad input only yields fewer bytes.
std::string base64_decode(const std::string& text);

} // namespace QV
