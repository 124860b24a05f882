/*
 * Loads libcurl with dlopen on the first call to api() and binds each function the wrapper needs;
 * the outcome, a table or null, is fixed for the life of the process.
 */
#include "http/LazyCurl.h"

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

namespace LazyCurl {

const Api* api()
{
    // A function-local static runs the loader exactly once even with concurrent first callers; a
    // failed load is never retried.
    static const Api* const sLoaded = []() -> const Api* {
        // The library of the ABI of the header this was built with. Never unloaded.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "libcurl could not be loaded: %s\n", dlerror());
            return nullptr;
        }
        // Static so the returned pointer stays valid after the lambda ends.
        static Api functions;
        bool complete = true;
        // Keeps binding after a miss, so every missing name is reported before null is returned.
        const auto bind = [&](auto& function, const char* name) {
            // dlsym returns void*; the cast takes the exact pointer type of the field being
            // filled.
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (!function) {
                std::fprintf(stderr, "libcurl could not be loaded: %s is missing\n", name);
                complete = false;
            }
        };
        bind(functions.global_init, "curl_global_init");
        bind(functions.easy_init, "curl_easy_init");
        bind(functions.easy_setopt, "curl_easy_setopt");
        bind(functions.easy_getinfo, "curl_easy_getinfo");
        bind(functions.easy_perform, "curl_easy_perform");
        bind(functions.easy_cleanup, "curl_easy_cleanup");
        bind(functions.easy_strerror, "curl_easy_strerror");
        bind(functions.easy_escape, "curl_easy_escape");
        bind(functions.easy_unescape, "curl_easy_unescape");
        bind(functions.free, "curl_free");
        bind(functions.slist_append, "curl_slist_append");
        bind(functions.slist_free_all, "curl_slist_free_all");
        bind(functions.share_init, "curl_share_init");
        bind(functions.share_setopt, "curl_share_setopt");
        bind(functions.share_cleanup, "curl_share_cleanup");
        bind(functions.url, "curl_url");
        bind(functions.url_set, "curl_url_set");
        bind(functions.url_get, "curl_url_get");
        bind(functions.url_cleanup, "curl_url_cleanup");
        return complete ? &functions : nullptr;
    }();
    return sLoaded;
}

} // namespace LazyCurl
