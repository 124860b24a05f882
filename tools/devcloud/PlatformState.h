#pragma once

#include "tools/devcloud/PlatformData.h"

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace devcloud {

// One platform domain's data behind its lock. Callers pass a function that runs under the lock, and nothing that
// points into the data leaves it: what the function returns is copied out, and it may not be a pointer.
class PlatformState {
public:
    explicit PlatformState(std::string blobDir) : mBlobDir(std::move(blobDir)) {}
    PlatformState(const PlatformState&) = delete;
    PlatformState& operator=(const PlatformState&) = delete;

    // The folder of the domain's content files, fixed for the state's life.
    const std::string& blobDir() const { return mBlobDir; }

    template <class Function>
    auto read(Function&& function) const -> std::decay_t<std::invoke_result_t<Function, const PlatformData&>>
    {
        static_assert(!std::is_pointer_v<std::decay_t<std::invoke_result_t<Function, const PlatformData&>>>,
                      "a pointer into the state would outlive the lock");
        std::lock_guard<std::mutex> lock(mMutex);
        return std::forward<Function>(function)(std::as_const(mData));
    }

    template <class Function>
    auto write(Function&& function) -> std::decay_t<std::invoke_result_t<Function, PlatformData&>>
    {
        static_assert(!std::is_pointer_v<std::decay_t<std::invoke_result_t<Function, PlatformData&>>>,
                      "a pointer into the state would outlive the lock");
        std::lock_guard<std::mutex> lock(mMutex);
        return std::forward<Function>(function)(mData);
    }

private:
    mutable std::mutex mMutex;
    const std::string mBlobDir;
    PlatformData mData;
};

} // namespace devcloud
