#pragma once

#include "tools/devcloud/DevcloudLauncher.h"

namespace testsupport {

// The test program's one local platform: started on first use, with the options of that first call, and stopped
// when the program ends. Never deleted before then: windows of the last test may still be going away. Each test
// calls resetState() on it for a clean start.
devcloud::DevcloudLauncher& sharedCloud(const devcloud::DevcloudLauncher::Options& options = {});

} // namespace testsupport
