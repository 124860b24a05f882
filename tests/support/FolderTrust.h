#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// One way for another user to gain control of a private folder, how to undo it, and the reason the product
// must name for the folder.
struct SpoiledFolder {
    std::string what;
    std::string folder;
    std::function<void()> spoil;
    std::function<void()> mend;
    std::string reason;
};

// The ways for the data folder `outer` (".../Kivo") and the folder `inner` inside it: open to everyone, writable
// by the group, a file in place of the folder and, as root only, owned by nobody.
std::vector<SpoiledFolder> spoiledFolders(const std::string& outer, const std::string& inner);

} // namespace testsupport
