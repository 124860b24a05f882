#pragma once

#include <string>
#include <vector>

namespace QV {

bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);
bool iendsWith(const std::string& text, const std::string& suffix);
bool iequals(const std::string& a, const std::string& b);
std::string toUpper(const std::string& text);
std::string toLower(const std::string& text);

// Every occurrence of any delimiter character ends a field; no trimming, empty fields kept.
std::vector<std::string> split(const std::string& text, const std::string& delimiters);

// Left to right without overlap; inserted text is never searched again. Empty `from` changes nothing.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace QV
