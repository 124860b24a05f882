#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Sets (or, with std::nullopt, unsets) an environment variable for the lifetime of the object and restores the
// previous state afterwards. Not thread-safe: use it on the test's main thread while no other thread reads the
// environment.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mPrevious;
};

} // namespace testsupport
