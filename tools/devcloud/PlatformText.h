#pragma once

// The texts of the platform's data: random identifiers, and node paths and their escaped parts.

#include <cstddef>
#include <string>
#include <vector>

namespace devcloud {

// "a/b/c" as its parts, empty ones included.
std::vector<std::string> splitSlash(const std::string& text);
std::string randomHex(size_t bytes);
// A new file name in a domain's blob folder.
std::string newBlobName();
std::string escapeSegment(const std::string& name);
bool unescapeSegment(const std::string& text, std::string& out);
// The same path with every part escaped the way node paths are written, for comparing paths.
std::string canonicalPath(const std::string& path);

} // namespace devcloud
