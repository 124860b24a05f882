#pragma once

// Connection reuse for every CurlWrapper: libcurl share objects that hold a DNS cache, TLS sessions and a
// connection cache. libcurl does not support one connection cache used by concurrent threads, so each share is
// lent to one transfer at a time; the most recently returned one goes out first, so calls made one after the
// other (from any thread) find the connections of the calls before them.
namespace KivoHttp {

// curl_global_init, once per process, from any thread.
void ensureCurlInitialised();

struct PooledShare;

class ShareLease {
public:
    ShareLease();
    ~ShareLease();
    ShareLease(const ShareLease&) = delete;
    ShareLease& operator=(const ShareLease&) = delete;

    // A CURLSH*, or null when libcurl could not make one (the transfer then goes without).
    void* handle() const;

private:
    PooledShare* mShare = nullptr;
};

} // namespace KivoHttp
