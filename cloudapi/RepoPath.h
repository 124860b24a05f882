#pragma once

#include <string>

namespace KivoCloudAPI {

// Node paths travel URL-escaped per part; a slash inside a name is carried unescaped as the marker "__X2F__" and
// escaped as "%2F", so it never becomes a separator. EscapedPath(UnescapedPath(p)) normalises a partly escaped path.
std::string EscapedPath(const std::string& path);
std::string UnescapedPath(const std::string& path);

} // namespace KivoCloudAPI
