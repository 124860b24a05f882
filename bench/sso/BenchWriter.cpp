// The "other app" of the watcher benchmark. Reads commands from stdin, one per line:
//   w  SetToken with a token carrying the monotonic time (ns) at the start of the write
//   r  write the token file like an atomic writer would and report "r <ns>", the time just before the rename
//      that publishes it (the token is "r" + a sequence number)
//   e  echo the current monotonic time on stdout (baseline: a pipe message to the same event loop)
#include "helpers/QVFiles.h"
#include "sso/TokenScrambler.h"
#include "sso/TokenStorage.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

long long monotonicNs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool writeAndTime(const std::string& path, const std::string& token, long long& beforeRename)
{
    const SSO::TokenScrambler scrambler(SSO::TokenScrambler::MachineKey());
    const nlohmann::json doc = {{"processName", "sso_bench_writer"},
                                {"timestamp", "Thu Jan  1 00:00:00 1970"},
                                {"token", scrambler.Scramble(token)}};
    const std::string text = doc.dump(4);
    const std::string tmp = path + ".bench";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    beforeRename = monotonicNs();
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    SSO::TokenStorage storage(argv[1]);
    const std::string path = SSO::TokenStorage::FilePathForDomain(argv[1]);
    long long sequence = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "w") {
            if (!storage.SetToken("t" + std::to_string(monotonicNs())))
                return 1;
        } else if (line == "r") {
            long long beforeRename = 0;
            if (!writeAndTime(path, "r" + std::to_string(++sequence), beforeRename))
                return 1;
            std::cout << "r " << beforeRename << std::endl;
        } else if (line == "e") {
            std::cout << "e " << monotonicNs() << std::endl;
        } else if (line == "q") {
            break;
        }
    }
    return 0;
}
