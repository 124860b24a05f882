/*
 * For each response the page receives, hands the program two things, each only when its filter
 * accepts the URL: the cookies the engine would send to that URL, and the response's status code
 * and headers. The cookies arrive asynchronously from the cookie manager. Their completion holds
 * the view's context weakly and queues the program's callback onto the GUI thread through the
 * context's guard object, so a view that is gone meanwhile gets nothing. The headers are read
 * synchronously and are also kept on the context.
 */
#include <QObject>

#include "DurUDOr/Engine/KitContext.h"

// Cookie and header sniffing: what the program's filters pick from the responses the page gets.
namespace DurUDOr {

namespace {

void deliverCookies(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes ownership of the WeakKit made in sniffResponse, so it is freed on every return path.
    std::unique_ptr<WeakKit> weak(static_cast<WeakKit*>(data));
    GError* error = nullptr;
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    HeaderList list;
    for (GList* item = cookies; item; item = item->next) {
        SoupCookie* cookie = static_cast<SoupCookie*>(item->data);
        list.emplace_back(soup_cookie_get_name(cookie), soup_cookie_get_value(cookie));
    }
    // Freed before the error check. On error the list is null, and nothing is delivered.
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (error) {
        g_error_free(error);
        return;
    }
    auto kit = weak->lock();
    if (!kit || !kit->guard)
        return;
    // A second weak reference for the queued task, because the view can go between this completion
    // and the moment the task runs.
    WeakKit later = kit;
    QMetaObject::invokeMethod(
        kit->guard.get(),
        [later, list] {
            auto alive = later.lock();
            if (!alive)
                return;
            auto callback = alive->events.cookiesCallback;
            if (callback)
                callback(list);
        },
        Qt::QueuedConnection);
}

} // namespace

void sniffResponse(const std::shared_ptr<KitContext>& kit, WebKitURIResponse* response)
{
    const gchar* uri = webkit_uri_response_get_uri(response);
    const std::string url = uri ? uri : "";

    // A copy, so the filter can replace itself while it runs.
    auto cookiesFilter = kit->events.cookiesFilter;
    if (cookiesFilter && cookiesFilter(url)) {
        // Only the cookies that would be sent to this URL: one set by another site must not pass for its own.
        WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(kit->webView);
        // The request cannot be cancelled. Until the result arrives, the context is held only
        // weakly.
        webkit_cookie_manager_get_cookies(webkit_website_data_manager_get_cookie_manager(manager), url.c_str(), nullptr,
                                          deliverCookies, new WeakKit(kit));
    }

    auto responseFilter = kit->events.responseFilter;
    if (!responseFilter || !responseFilter(url))
        return;
    HeaderList headers;
    if (SoupMessageHeaders* fields = webkit_uri_response_get_http_headers(response)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, fields);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
            if (name && value)
                headers.emplace_back(name, value);
        }
    }
    // Each accepted response overwrites the headers and status code of the one before it. A status
    // code of 0 stays in place until the first accepted response.
    kit->responseHeaders = headers;
    kit->httpCode = static_cast<int>(webkit_uri_response_get_status_code(response));
    auto callback = kit->events.responseCallback;
    if (callback)
        callback(kit->httpCode, headers);
}

} // namespace DurUDOr
