#pragma once

#include <string>

namespace InstallLayout {

// The folder of the page scripts and notice files for the program at `executable`:
//  - installed, <prefix>/share/kivoSSO beside <prefix>/bin (the folder must exist);
//  - otherwise the build tree's <build>/Resources beside <build>/bin.
std::string dataFolderFor(const std::string& executable);
// The same for the running program; empty when its path is unknown.
std::string dataFolder();

// The web engine module of the program at `executable`: <bin>/../lib/<multiarch>/kivoSSO/ installed, and the same
// path from <build>/bin in the build tree.
std::string engineModuleFor(const std::string& executable);
// The same for the running program; empty when its path is unknown.
std::string engineModule();

} // namespace InstallLayout
