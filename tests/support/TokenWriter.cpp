// Stands in for another local app of the platform in the token and sign-in tests: writes a domain's shared token
// file the way that app would.
#include "sso/TokenStorage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: token_writer set DOMAIN TOKEN | delete DOMAIN | loop DOMAIN TOKEN COUNT |"
                         " inplace PATH CONTENT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    if (mode == "set" && argc == 4)
        return SSO::TokenStorage(argv[2]).SetToken(argv[3]) ? 0 : 1;
    if (mode == "delete" && argc == 3)
        return SSO::TokenStorage(argv[2]).DeleteToken() ? 0 : 1;
    if (mode == "loop" && argc == 5) {
        SSO::TokenStorage storage(argv[2]);
        const long count = std::strtol(argv[4], nullptr, 10);
        for (long i = 0; i < count; ++i) {
            if (!storage.SetToken(argv[3]))
                return 1;
        }
        return 0;
    }
    if (mode == "inplace" && argc == 4) {
        // Older peers truncate and rewrite the file in place.
        FILE* f = std::fopen(argv[2], "wb+");
        if (!f)
            return 1;
        const std::string content = argv[3];
        const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        return (std::fclose(f) == 0 && ok) ? 0 : 1;
    }
    return usage();
}
