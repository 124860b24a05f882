/*
 * A thread-local pointer names each thread's current control; Scope saves and restores it, so
 * nested scopes unwind in order. began stores the host under the mutex, then zeroes the atomic
 * counters.
 */
#include "http/TransferControl.h"

namespace {
thread_local TransferControl* tCurrent = nullptr;
}

std::string TransferControl::host() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHost;
}

void TransferControl::began(const std::string& host)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHost = host;
    }
    mUploaded = 0;
    mUploadTotal = 0;
    mDownloaded = 0;
}

TransferControl::Scope::Scope(TransferControl& control) : mPrevious(tCurrent)
{
    tCurrent = &control;
}

TransferControl::Scope::~Scope()
{
    tCurrent = mPrevious;
}

TransferControl* TransferControl::current()
{
    return tCurrent;
}
