#pragma once

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Plain libcurl requests for the devcloud tests (deliberately not the product's own HTTP wrapper).
struct CurlAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::vector<std::string> headerLines; // of the last answer, without line ends
    std::string header(const std::string& name) const; // first value, name compared without case
    nlohmann::json json() const; // discarded value when the body is no JSON
};

class CurlClient {
public:
    explicit CurlClient(std::string caBundle) : mCa(std::move(caBundle)) {}

    struct Request {
        std::string method = "GET";
        std::string url;
        std::vector<std::string> headers;
        std::string body;
        bool followRedirects = false;
        std::string cookies; // "Cookie:" header value
        // Streams an upload body of this many bytes from `source` instead of `body`.
        uint64_t streamLength = 0;
        std::function<size_t(char* buffer, size_t size, uint64_t offset)> source;
    };

    CurlAnswer send(const Request& request) const;
    CurlAnswer get(const std::string& url, const std::string& token = {}) const;
    CurlAnswer post(const std::string& url, const std::string& body, const std::string& token = {},
                    const std::string& contentType = "application/json") const;
    CurlAnswer put(const std::string& url, const std::string& body, const std::string& token = {}) const;
    CurlAnswer del(const std::string& url, const std::string& token = {}) const;

private:
    std::string mCa;
};
