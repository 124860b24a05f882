#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Lets one thread watch and stop the transfers that another thread makes. The working thread installs it with
// a Scope; every transfer on that thread (KivoHttp::perform) then publishes its host and progress here and stops
// (CURLE_ABORTED_BY_CALLBACK) soon after cancel(). Thread-safe.
class TransferControl {
public:
    void cancel() { mCancelled = true; }
    bool cancelled() const { return mCancelled; }
    const std::atomic<bool>* cancelFlag() const { return &mCancelled; }

    // Host (with port when the address names one) of the transfer in progress, or of the last one.
    std::string host() const;
    int64_t uploaded() const { return mUploaded; }
    // Bytes the running upload sends in all; 0 when the transfer sends no body.
    int64_t uploadTotal() const { return mUploadTotal; }
    // Bytes of the answer's body received so far.
    int64_t downloaded() const { return mDownloaded; }

    // Called by the transfer itself.
    void began(const std::string& host);
    void uploading(int64_t now, int64_t total)
    {
        mUploaded = now;
        mUploadTotal = total;
    }
    void downloading(int64_t now) { mDownloaded = now; }

    // Makes `control` the current thread's control until it ends; scopes nest.
    class Scope {
    public:
        explicit Scope(TransferControl& control);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TransferControl* mPrevious;
    };
    // The current thread's control, or null.
    static TransferControl* current();

private:
    std::atomic<bool> mCancelled{false};
    std::atomic<int64_t> mUploaded{0};
    std::atomic<int64_t> mUploadTotal{0};
    std::atomic<int64_t> mDownloaded{0};
    mutable std::mutex mMutex;
    std::string mHost;
};
