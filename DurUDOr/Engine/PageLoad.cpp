#include <QTimer>

#include "DurUDOr/Engine/KitContext.h"

// Load sequencing: the wipe before each program load, the load's events, and its retries.
namespace DurUDOr {

namespace {

// Retry rounds in one program load: trust-and-retry for one address, and reloads after the engine cancelled it.
const int kRetryRounds = 3;

// Loads the address again once the failed load has ended, unless a newer program Load came meanwhile.
void retryLoad(const std::shared_ptr<KitContext>& kit, const std::string& url)
{
    const unsigned number = kit->loadNumber;
    WeakKit weak = kit;
    QTimer::singleShot(0, kit->guard.get(), [weak, url, number] {
        auto alive = weak.lock();
        if (alive && alive->loadNumber == number)
            webkit_web_view_load_uri(alive->webView, url.c_str());
    });
}

// The program's own load: a fresh page whose origin is learnt when it commits. Nothing once a newer Load came.
void startLoad(KitContext& kit, const std::string& url, unsigned number)
{
    if (number != kit.loadNumber)
        return;
    kit.startedNumber = number;
    kit.tlsRounds.clear();
    kit.cancelRounds = 0;
    kit.pageOrigin.clear();
    kit.originPending = true;
    webkit_web_view_load_uri(kit.webView, url.c_str());
}

struct LoadRequest {
    WeakKit kit;
    std::string url;
    unsigned number = 0;
};

void clearedThenLoad(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<LoadRequest> request(static_cast<LoadRequest*>(data));
    GError* error = nullptr;
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
    if (error)
        g_error_free(error);
    if (auto kit = request->kit.lock())
        startLoad(*kit, request->url, request->number);
}

} // namespace

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    const std::shared_ptr<KitContext> kit = lockKit(data);
    if (!kit)
        return;
    WebKitView::URLCallback callback;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        kit->loadFailed = false;
        callback = kit->navigationStartCallback;
        break;
    case WEBKIT_LOAD_COMMITTED:
        if (kit->originPending) {
            kit->originPending = false;
            kit->pageOrigin = originOf(currentURL(kit.get()));
        }
        callback = kit->navigationCommitCallback;
        break;
    case WEBKIT_LOAD_FINISHED:
        if (!kit->loadFailed)
            callback = kit->navigationFinishCallback;
        break;
    case WEBKIT_LOAD_REDIRECTED: break;
    }
    // A copy: the callback may replace itself, or destroy the view.
    if (callback)
        callback(currentURL(kit.get()));
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingUri, GError* error, gpointer data)
{
    const std::shared_ptr<KitContext> kit = lockKit(data);
    if (!kit)
        return FALSE;
    kit->loadFailed = true;
    // Only failures before content arrived are reported. A load cancelled by the next one is no failure, nor is
    // anything of a load that a newer Load replaces: its error would stay over the new page.
    if (event == WEBKIT_LOAD_COMMITTED ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        kit->startedNumber != kit->loadNumber)
        return TRUE;
    // On a busy machine the network layer has cancelled the first page of a process on its own, leaving a blank
    // view; nothing of ours asked for that, so the address is loaded again a few times.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && failingUri && kit->guard &&
        kit->cancelRounds < kRetryRounds) {
        ++kit->cancelRounds;
        retryLoad(kit, failingUri);
        return TRUE;
    }
    WebKitView::FailCallback callback = kit->navigationFailCallback;
    if (callback)
        callback(currentURL(kit.get()), error && error->message ? error->message : "");
    // Handled: the engine's own error page never replaces ours.
    return TRUE;
}

gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate* certificate,
                                   GTlsCertificateFlags, gpointer data)
{
    auto kit = lockKit(data);
    if (!kit || !failingUri || !kit->guard)
        return FALSE;
    // A load that a newer Load replaces once its wipe is done: its error would stay over the new page.
    if (kit->startedNumber != kit->loadNumber) {
        kit->loadFailed = true;
        return TRUE;
    }
    const std::string url = failingUri;
    // The engine can report the same refusal more than once for one load (a connection opened before the
    // certificate was trusted); a few rounds cover that, and past them the certificate is not the problem.
    int& rounds = kit->tlsRounds[url];
    if (rounds >= kRetryRounds || !chainsToExtraCA(certificate, url))
        return FALSE;
    ++rounds;
    kit->loadFailed = true;
    allowCertificate(certificate, url);
    // A load that never committed cannot be reloaded; load the address again once this one has ended.
    retryLoad(kit, url);
    return TRUE;
}

void WebKitView::Load(const std::string& url)
{
    if (!kit || !kit->webView)
        return;
    // The shared store is ephemeral and only pages fill it: before the first load there is nothing to wipe, and
    // the round trip to the network process would only delay the first page. The load still starts from the
    // event loop, as after a wipe, so that callers finish setting the view up first. GUI thread only.
    static bool storeUsed = false;
    const unsigned number = ++kit->loadNumber;
    if (!storeUsed && kit->guard) {
        storeUsed = true;
        WeakKit weak = kit;
        QTimer::singleShot(0, kit->guard.get(), [weak, url, number] {
            if (auto alive = weak.lock())
                startLoad(*alive, url, number);
        });
        return;
    }
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(kit->webView);
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, clearedThenLoad,
                                      new LoadRequest{kit, url, number});
}

} // namespace DurUDOr
