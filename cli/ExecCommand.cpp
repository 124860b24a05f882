// kivo exec: hands the token to another program through its environment, never its command line, where any
// user of the machine could read it (/proc/<pid>/cmdline, ps).
#include "cli/Commands.h"

#include "sso/TokenStorage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kivo {

int runExec(const CommonOptions& options, const std::vector<std::string>& command)
{
    if (command.empty()) {
        printError("exec needs a command to run: kivo exec [--] COMMAND [ARGUMENT...]");
        return kExitUsage;
    }
    const std::optional<std::string> token = SSO::TokenStorage(options.domain).GetToken();
    if (!token || token->empty()) {
        printError("not signed in to " + options.domain + ": no token stored (sign in with: kivo login)");
        return kExitNotSignedIn;
    }
    if (::setenv("KIVO_TOKEN", token->c_str(), 1) != 0 || ::setenv("KIVO_DOMAIN", options.domain.c_str(), 1) != 0) {
        printError(std::string("cannot set the environment: ") + std::strerror(errno));
        return kExitFailure;
    }
    std::vector<char*> argv;
    for (const auto& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // As env(1) and the shells say it: 127 for a command not found, 126 for one that cannot run.
    const int error = errno;
    printError("cannot run " + command.front() + ": " + std::strerror(error));
    return error == ENOENT ? 127 : 126;
}

} // namespace kivo
