#include "tests/devcloud/CurlClient.h"

#include <algorithm>
#include <cctype>

namespace {

size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    auto* lines = static_cast<std::vector<std::string>*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0)
        lines->clear();
    if (!line.empty())
        lines->push_back(line);
    return size * count;
}

struct Upload {
    const CurlClient::Request* request;
    uint64_t offset = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    uint64_t left = up->request->streamLength - up->offset;
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, size * count));
    if (n == 0)
        return 0;
    n = up->request->source(buffer, n, up->offset);
    up->offset += n;
    return n;
}

} // namespace

std::string CurlAnswer::header(const std::string& name) const
{
    std::string want = name;
    std::transform(want.begin(), want.end(), want.begin(), ::tolower);
    for (const auto& line : headerLines) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        if (key == want) {
            std::string value = line.substr(colon + 1);
            size_t start = value.find_first_not_of(' ');
            return start == std::string::npos ? "" : value.substr(start);
        }
    }
    return {};
}

nlohmann::json CurlAnswer::json() const
{
    return nlohmann::json::parse(body, nullptr, false);
}

CurlAnswer CurlClient::send(const Request& request) const
{
    CurlAnswer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, mCa.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    if (!request.cookies.empty())
        curl_easy_setopt(curl, CURLOPT_COOKIE, request.cookies.c_str());
    Upload upload{&request};
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.source) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.streamLength));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method != "DELETE" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        }
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headerLines);
    answer.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

CurlAnswer CurlClient::get(const std::string& url, const std::string& token) const
{
    Request r;
    r.url = url;
    if (!token.empty())
        r.headers.push_back("KivoCloud-Token: " + token);
    return send(r);
}

CurlAnswer CurlClient::post(const std::string& url, const std::string& body, const std::string& token,
                            const std::string& contentType) const
{
    Request r;
    r.method = "POST";
    r.url = url;
    r.body = body;
    if (!token.empty())
        r.headers.push_back("KivoCloud-Token: " + token);
    r.headers.push_back("Content-Type: " + contentType);
    return send(r);
}

CurlAnswer CurlClient::put(const std::string& url, const std::string& body, const std::string& token) const
{
    Request r;
    r.method = "PUT";
    r.url = url;
    r.body = body;
    if (!token.empty())
        r.headers.push_back("KivoCloud-Token: " + token);
    r.headers.push_back("Content-Type: application/json");
    return send(r);
}

CurlAnswer CurlClient::del(const std::string& url, const std::string& token) const
{
    Request r;
    r.method = "DELETE";
    r.url = url;
    if (!token.empty())
        r.headers.push_back("KivoCloud-Token: " + token);
    return send(r);
}
