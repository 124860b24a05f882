#include "http/SharedConnections.h"

#include "http/LazyCurl.h"

#include <array>
#include <mutex>
#include <vector>

namespace KivoHttp {

// A share and its locks: one mutex per kind of data, as libcurl asks.
struct PooledShare {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

using Share = PooledShare;

void lockData(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<Share*>(user)->locks[static_cast<size_t>(data)].lock();
}

void unlockData(CURL*, curl_lock_data data, void* user)
{
    static_cast<Share*>(user)->locks[static_cast<size_t>(data)].unlock();
}

Share* makeShare()
{
    auto* share = new Share;
    share->handle = LazyCurl::share_init();
    if (!share->handle) {
        delete share;
        return nullptr;
    }
    LazyCurl::share_setopt(share->handle, CURLSHOPT_LOCKFUNC, &lockData);
    LazyCurl::share_setopt(share->handle, CURLSHOPT_UNLOCKFUNC, &unlockData);
    LazyCurl::share_setopt(share->handle, CURLSHOPT_USERDATA, share);
    for (const curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
        LazyCurl::share_setopt(share->handle, CURLSHOPT_SHARE, data);
    return share;
}

void freeShare(Share* share)
{
    // Closes the idle connections it holds.
    LazyCurl::share_cleanup(share->handle);
    delete share;
}

class Pool {
public:
    Share* take()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mIdle.empty()) {
                Share* share = mIdle.back();
                mIdle.pop_back();
                return share;
            }
        }
        return makeShare();
    }

    void give(Share* share)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // More idle shares than this only follow a burst of parallel transfers; their connections go.
            if (mIdle.size() < kMaxIdle) {
                mIdle.push_back(share);
                return;
            }
        }
        freeShare(share);
    }

private:
    static constexpr size_t kMaxIdle = 4;
    std::mutex mMutex;
    std::vector<Share*> mIdle;
};

Pool& pool()
{
    // Never destroyed: worker threads may still be transferring while static objects are torn down at exit.
    static Pool* instance = new Pool;
    return *instance;
}

} // namespace

void ensureCurlInitialised()
{
    // curl_global_init is not thread-safe; a function-local static runs it exactly once.
    static const bool initialised = (LazyCurl::global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
    (void)initialised;
}

ShareLease::ShareLease() : mShare(pool().take()) {}

ShareLease::~ShareLease()
{
    if (mShare)
        pool().give(mShare);
}

void* ShareLease::handle() const
{
    return mShare ? mShare->handle : nullptr;
}

} // namespace KivoHttp
