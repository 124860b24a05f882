/*
 * Builds the list of ways a private data folder pair can be spoiled for folder-trust tests. Each
 * case pairs a spoil action with a mend action that undoes it, plus the reason text the product
 * must give. The outer folder is made world- or group-writable, and the inner one group-writable
 * or swapped for a file. Under root only, the inner folder also gets a change of owner. Mode cases
 * mend back to 0700, so a test should call mend after spoil before the next case.
 */
#include "tests/support/FolderTrust.h"

#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

std::vector<SpoiledFolder> spoiledFolders(const std::string& outer, const std::string& inner)
{
    namespace fs = std::filesystem;
    const std::string name = fs::path(inner).filename().string();
    std::vector<SpoiledFolder> cases = {
        {"Kivo open to everyone", outer, [outer] { ::chmod(outer.c_str(), 0777); },
         [outer] { ::chmod(outer.c_str(), 0700); }, "writable by other users"},
        {"Kivo writable by the group", outer, [outer] { ::chmod(outer.c_str(), 0730); },
         [outer] { ::chmod(outer.c_str(), 0700); }, "writable by other users"},
        {name + " writable by the group", inner, [inner] { ::chmod(inner.c_str(), 0770); },
         [inner] { ::chmod(inner.c_str(), 0700); }, "writable by other users"},
        {name + " a file", inner,
         [inner] {
             // The folder is moved aside, not deleted, so mend can bring it back with its
             // contents.
             fs::rename(inner, inner + ".away");
             writeRaw(inner, "x");
         },
         [inner] {
             fs::remove(inner);
             fs::rename(inner + ".away", inner);
         },
         "is not a folder"},
    };
    // Only root can give a folder away.
    if (::geteuid() == 0)
        cases.push_back({name + " owned by nobody", inner,
                         [inner] { ASSERT_EQ(::chown(inner.c_str(), 65534, 65534), 0); },
                         [inner] { ASSERT_EQ(::chown(inner.c_str(), 0, 0), 0); }, "owned by another user"});
    return cases;
}

} // namespace testsupport
