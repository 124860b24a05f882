#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace ExtraBoostFilesystem {

boost::filesystem::path FromUTF8String(const std::string& text);
std::string ToUTF8String(const boost::filesystem::path& path);

// The folder holding the running executable (Linux builds are not packaged as bundles).
boost::filesystem::path ApplicationBinariesDirectory();

// Asks the desktop's file manager (freedesktop FileManager1 over D-Bus) to show and select `path`; falls back
// to opening its folder with the desktop's URL handler. No shell is involved. False when nothing exists there.
bool RevealInFinder(const std::string& path);

} // namespace ExtraBoostFilesystem
