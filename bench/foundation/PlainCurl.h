#pragma once

// In-process baselines: a plain libcurl easy handle with CurlWrapper's TLS settings (peer and host verified, the
// same trust, web schemes only), making a request given as method, URL, header lines and body. A kept body is
// sized once from the announced length, as any careful caller would. One object keeps its handle and so its
// connection; a new object per call opens a new connection.
#include "http/Trust.h"

#include <curl/curl.h>

#include <string>
#include <vector>

struct PlainRequest {
    std::string method = "GET"; // GET, HEAD, POST, PUT, PATCH or DELETE
    std::string url;
    std::vector<std::string> headers;
    std::string body;
};

class PlainCurl {
public:
    // keepBody false: the body is counted and dropped, the fastest a transfer can be delivered.
    explicit PlainCurl(bool keepBody = true) : mKeepBody(keepBody)
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        mHandle = curl_easy_init();
    }
    ~PlainCurl() { curl_easy_cleanup(mHandle); }
    PlainCurl(const PlainCurl&) = delete;
    PlainCurl& operator=(const PlainCurl&) = delete;

    bool perform(const PlainRequest& request)
    {
        CURL* h = mHandle;
        curl_easy_reset(h);
        body.clear();
        mReserved = false;
        received = 0;
        status = 0;
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        KivoHttp::applyTrust(h);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &PlainCurl::write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_slist* headers = nullptr;
        for (const auto& line : request.headers)
            headers = curl_slist_append(headers, line.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        if (request.method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (request.method != "GET") {
            if (request.method != "POST")
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        }
        const CURLcode code = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        return code == CURLE_OK;
    }

    long status = 0;
    size_t received = 0;
    std::string body;

private:
    static size_t write(char* data, size_t size, size_t count, void* self)
    {
        auto* plain = static_cast<PlainCurl*>(self);
        plain->received += size * count;
        if (!plain->mKeepBody)
            return size * count;
        if (!plain->mReserved) {
            plain->mReserved = true;
            curl_off_t length = -1;
            if (curl_easy_getinfo(plain->mHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                length > 0)
                plain->body.reserve(static_cast<size_t>(length));
        }
        plain->body.append(data, size * count);
        return size * count;
    }

    CURL* mHandle = nullptr;
    bool mKeepBody = true;
    bool mReserved = false;
};
