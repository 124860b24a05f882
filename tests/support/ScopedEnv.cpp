/*
 * Saves a variable's earlier value, then sets or unsets it; the destructor restores the saved
 * value, or unsets the variable if it had none.
 */
#include "tests/support/ScopedEnv.h"

#include <cstdlib>

namespace testsupport {

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : mName(name)
{
    if (const char* previous = std::getenv(name.c_str()))
        mPrevious = previous;
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (mPrevious)
        ::setenv(mName.c_str(), mPrevious->c_str(), 1);
    else
        ::unsetenv(mName.c_str());
}

} // namespace testsupport
