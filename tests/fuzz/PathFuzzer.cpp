#include "cloudapi/RepoPath.h"
#include "cloudapi/Search.h"
#include "cloudapi/TokenAPI.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace KivoCloudAPI;

// Normalising a path is stable: a second round changes nothing and keeps the number of parts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);
    // An escaped zero byte ends the unescaped text, so such paths cannot round-trip.
    if (path.find('\0') != std::string::npos || path.find("%00") != std::string::npos)
        return 0;
    const std::string once = EscapedPath(UnescapedPath(path));
    const std::string twice = EscapedPath(UnescapedPath(once));
    if (once != twice)
        std::abort();
    auto parts = [](const std::string& s) {
        size_t n = 1;
        for (char c : s)
            n += c == '/';
        return n;
    };
    if (parts(once) != parts(path))
        std::abort();

    Search::getRoot(path);
    Search::AncestorPaths(path);
    TokenAPI::HopBody(path, path, "example");
    return 0;
}
