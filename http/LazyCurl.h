#pragma once

#include <curl/curl.h>

// libcurl's functions as the http layer calls them, from the library loaded at the first call. libcurl brings
// some thirty libraries (OpenSSL; GnuTLS, Nettle and p11-kit through its RTMP support; Kerberos, LDAP, libssh2),
// and their relocation was most of the dynamic linker's work before the window could show. Loaded at the first
// transfer, which runs on a worker after the first paint. Types and constants still come from libcurl's header.
//
// When the library cannot be loaded, the functions that make handles return null (as libcurl does when it is out
// of memory), global_init returns CURLE_FAILED_INIT and easy_strerror says so; the others are only reached with a
// handle.
namespace LazyCurl {

struct Api {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_escape) easy_escape = nullptr;
    decltype(&::curl_easy_unescape) easy_unescape = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_share_init) share_init = nullptr;
    decltype(&::curl_share_setopt) share_setopt = nullptr;
    decltype(&::curl_share_cleanup) share_cleanup = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
};

// Loads libcurl once (thread-safe); null when it or one of its functions is missing.
const Api* api();

inline CURLcode global_init(long flags)
{
    const Api* a = api();
    return a ? a->global_init(flags) : CURLE_FAILED_INIT;
}

inline CURL* easy_init()
{
    const Api* a = api();
    return a ? a->easy_init() : nullptr;
}

// One value, passed on as libcurl's variadic function receives it from a direct call.
template <typename T>
CURLcode easy_setopt(CURL* curl, CURLoption option, T value)
{
    return api()->easy_setopt(curl, option, value);
}

template <typename T>
CURLcode easy_getinfo(CURL* curl, CURLINFO info, T* out)
{
    return api()->easy_getinfo(curl, info, out);
}

inline CURLcode easy_perform(CURL* curl)
{
    return api()->easy_perform(curl);
}

inline void easy_cleanup(CURL* curl)
{
    if (curl)
        api()->easy_cleanup(curl);
}

inline const char* easy_strerror(CURLcode code)
{
    const Api* a = api();
    return a ? a->easy_strerror(code) : "libcurl could not be loaded";
}

inline char* easy_escape(CURL* curl, const char* text, int length)
{
    return api()->easy_escape(curl, text, length);
}

inline char* easy_unescape(CURL* curl, const char* text, int length, int* outLength)
{
    return api()->easy_unescape(curl, text, length, outLength);
}

inline void free(void* p)
{
    if (p)
        api()->free(p);
}

inline curl_slist* slist_append(curl_slist* list, const char* text)
{
    const Api* a = api();
    return a ? a->slist_append(list, text) : list;
}

inline void slist_free_all(curl_slist* list)
{
    if (list)
        api()->slist_free_all(list);
}

inline CURLSH* share_init()
{
    const Api* a = api();
    return a ? a->share_init() : nullptr;
}

template <typename T>
CURLSHcode share_setopt(CURLSH* share, CURLSHoption option, T value)
{
    return api()->share_setopt(share, option, value);
}

inline void share_cleanup(CURLSH* share)
{
    if (share)
        api()->share_cleanup(share);
}

inline CURLU* url()
{
    const Api* a = api();
    return a ? a->url() : nullptr;
}

inline CURLUcode url_set(CURLU* handle, CURLUPart part, const char* text, unsigned flags)
{
    return api()->url_set(handle, part, text, flags);
}

inline CURLUcode url_get(CURLU* handle, CURLUPart part, char** out, unsigned flags)
{
    return api()->url_get(handle, part, out, flags);
}

inline void url_cleanup(CURLU* handle)
{
    if (handle)
        api()->url_cleanup(handle);
}

} // namespace LazyCurl
