#include "tests/support/SharedCloud.h"

#include <cstdlib>

namespace testsupport {

devcloud::DevcloudLauncher& sharedCloud(const devcloud::DevcloudLauncher::Options& options)
{
    static devcloud::DevcloudLauncher* sCloud = nullptr;
    if (!sCloud) {
        sCloud = new devcloud::DevcloudLauncher(options);
        sCloud->start();
        // Only the process goes at exit, with its temporary data folder: the object stays for late users.
        std::atexit([] { sCloud->stop(); });
    }
    return *sCloud;
}

} // namespace testsupport
