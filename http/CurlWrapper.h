#pragma once

#include "http/HttpRequest.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A request that callers configure piece by piece, send with one verb and read the last result of. Each verb
// hands a copy of the settings to KivoHttp::perform (HttpRequest.h), so no verb's options reach another call.
// TLS peer and host verification are always on. No transfer waits for ever: connecting is limited to 10 s, and
// a transfer without an overall time-out or a low-speed limit of its own stops after 60 s without a byte moving.
class CurlWrapper {
public:
    CurlWrapper() = default;
    explicit CurlWrapper(const std::string& url) { mRequest.url = url; }
    CurlWrapper(const CurlWrapper&) = delete;
    CurlWrapper& operator=(const CurlWrapper&) = delete;

    // Told before and after every transfer in the process (kivo --debug); set before any request starts.
    enum class Phase { Sending, Answered };
    using Observer = void (*)(const CurlWrapper& request, Phase phase);
    static void setObserver(Observer observer);
    // The method of the current or last request ("GET", "POST", ...).
    const char* method() const { return mRequest.method.c_str(); }

    void setUrl(const std::string& url) { mRequest.url = url; }
    const std::string& url() const { return mRequest.url; }
    void appendHeader(const std::string& line) { mRequest.headers.push_back(line); }
    const std::vector<std::string>& headers() const { return mRequest.headers; }
    void setTimeoutMs(unsigned long ms) { mRequest.timeoutMs = ms; }
    // Stops a transfer that moves fewer than `bytesPerSecond` for `seconds` in a row; 0 seconds: the default.
    void setLowSpeedLimit(long bytesPerSecond, long seconds)
    {
        mRequest.lowSpeedBytesPerSecond = bytesPerSecond;
        mRequest.lowSpeedSeconds = seconds;
    }
    // A transfer stops (CURLE_ABORTED_BY_CALLBACK) soon after *flag turns true; the flag must outlive it.
    void setCancelFlag(const std::atomic<bool>* flag) { mRequest.cancel = flag; }
    // Largest response body kept in memory (HttpRequest::kDefaultMaxBodyBytes unless set).
    void setMaxBodyBytes(uint64_t bytes) { mRequest.maxBodyBytes = bytes; }

    // Each returns true when libcurl reports success; an HTTP error status still counts as success.
    bool get() { return send("GET"); }
    bool head() { return send("HEAD"); }
    bool post(const std::string& body) { return send("POST", &body); }
    bool put(const std::string& body) { return send("PUT", &body); }
    // Streams the request body from a file instead of memory; false, with nothing sent, when the file cannot be
    // opened.
    bool putFile(const std::string& path);
    bool patch(const std::string& body) { return send("PATCH", &body); }
    bool del() { return send("DELETE"); }

    int curlCode() const { return mResult.curlCode; }
    long httpCode() const { return mResult.status; }
    const std::string& header() const { return mResult.header; }
    const std::string& body() const { return mResult.body; }

    // The settings and the last result, whole (for transferFailureText).
    const KivoHttp::HttpRequest& request() const { return mRequest; }
    const KivoHttp::HttpResult& result() const { return mResult; }

private:
    bool send(const char* method, const std::string* body = nullptr);

    KivoHttp::HttpRequest mRequest;
    KivoHttp::HttpResult mResult;
};
