#include "tests/app/support/AppTestSupport.h"

// The commands' window runs with the built-in deployment, on the platform's default domain and its "eu" and "us"
// domains.
namespace {
const bool sDomains = apptest::useDomains({"eu", "us"});
const bool sDeployment = apptest::useBuiltInDeployment();
} // namespace
