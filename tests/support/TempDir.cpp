/*
 * Creates a unique folder with mkdtemp under TMPDIR, or /tmp when TMPDIR is unset or empty, and
 * deletes the whole tree on destruction.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivo-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("TempDir: cannot create " + pattern);
    mPath = pattern;
}

TempDir::~TempDir()
{
    // Errors are collected into ec so the destructor never throws.
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return mPath + "/" + name;
}

} // namespace testsupport
