/*
 * Takes URLs apart and percent-encodes text through libcurl. hostOfUrl asks libcurl's URL parser
 * for host and port, and splits the text itself when that fails. escaped and unescaped each borrow
 * a short-lived easy handle, since libcurl's encoding calls take one.
 */
#include "http/Url.h"

#include "http/LazyCurl.h"
#include "http/SharedConnections.h"

#include <cstring>

namespace {

std::string writtenAuthorityHost(const std::string& url)
{
    const auto scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return authority;
}

std::string withTemporaryHandle(const std::string& text, bool escape)
{
    KivoHttp::ensureCurlInitialised();
    CURL* curl = LazyCurl::easy_init();
    if (!curl)
        return {};
    std::string out;
    if (escape) {
        if (char* s = LazyCurl::easy_escape(curl, text.c_str(), static_cast<int>(text.size()))) {
            out = s;
            LazyCurl::free(s);
        }
    } else {
        int length = 0;
        if (char* s = LazyCurl::easy_unescape(curl, text.c_str(), static_cast<int>(text.size()), &length)) {
            // strnlen cuts the result at the first decoded NUL, so "a%00b" yields "a".
            out.assign(s, strnlen(s, static_cast<size_t>(length)));
            LazyCurl::free(s);
        }
    }
    LazyCurl::easy_cleanup(curl);
    return out;
}

} // namespace

std::string hostOfUrl(const std::string& url)
{
    CURLU* parsed = LazyCurl::url();
    std::string host;
    bool read = false;
    if (parsed && LazyCurl::url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* name = nullptr;
        if (LazyCurl::url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK && name) {
            read = true;
            host = name;
            char* port = nullptr;
            // Without flags libcurl reports only a port written in the URL, so a default port adds
            // nothing.
            if (LazyCurl::url_get(parsed, CURLUPART_PORT, &port, 0) == CURLUE_OK && port)
                host += std::string(":") + port;
            LazyCurl::free(port);
        }
        LazyCurl::free(name);
    }
    LazyCurl::url_cleanup(parsed);
    // read is set only when a host came back, so a refused or hostless URL falls back to the
    // written authority.
    return read ? host : writtenAuthorityHost(url);
}

namespace KivoHttp {

std::string escaped(const std::string& text)
{
    return withTemporaryHandle(text, true);
}

std::string unescaped(const std::string& text)
{
    return withTemporaryHandle(text, false);
}

} // namespace KivoHttp
