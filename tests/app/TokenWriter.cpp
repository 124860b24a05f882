// Stands in for another local app of the platform: writes a token into the shared token file of a domain.
// Usage: app_token_writer <domain> <token>
#include "sso/TokenStorage.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_token_writer <domain> <token>\n");
        return 2;
    }
    return SSO::TokenStorage(argv[1]).SetToken(argv[2]) ? 0 : 1;
}
