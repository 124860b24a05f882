/*
 * Shared helpers of the engine module. Signal connections hold the view's context weakly and are
 * recorded so they can be disconnected. There is one ephemeral web context for the whole process,
 * URL helpers built on QUrl, and a bounded syslog for what pages make the program log.
 */
#include "DurUDOr/PageMessage.h"

#include <QUrl>

#include "DurUDOr/Engine/KitContext.h"

#include <syslog.h>

namespace DurUDOr {

void connectKit(gpointer instance, const char* signal, GCallback handler, const std::shared_ptr<KitContext>& kit)
{
    // The destroy notify frees the WeakKit when the handler is disconnected or its instance is
    // finalised, so each connection owns exactly one.
    auto freeData = [](gpointer data, GClosure*) { delete static_cast<WeakKit*>(data); };
    const gulong id = g_signal_connect_data(instance, signal, handler, new WeakKit(kit), freeData, GConnectFlags(0));
    kit->connections.emplace_back(instance, id);
}

std::shared_ptr<KitContext> lockKit(gpointer data)
{
    // Precondition: data must be a WeakKit made by connectKit.
    return static_cast<WeakKit*>(data)->lock();
}

void disconnectKit(KitContext& kit)
{
    for (const auto& [instance, id] : kit.connections)
        g_signal_handler_disconnect(instance, id);
    // Cleared so that a second call does not disconnect stale handler ids.
    kit.connections.clear();
}

// One context for all views, like the single data store of other platforms: the wipe before each load
// clears it, and certificates trusted from the extra CA file stay trusted for the process.
WebKitWebContext* sharedContext()
{
    // A function-local static, created on the first call and kept for the rest of the process.
    static WebKitWebContext* context = [] {
        // Ephemeral: session cookies and caches never reach the disk.
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* created = webkit_web_context_new_with_website_data_manager(manager);
        // The context keeps its own reference to the manager, so this reference is dropped.
        g_object_unref(manager);
        return created;
    }();
    return context;
}

std::string currentURL(KitContext* kit)
{
    if (!kit || !kit->webView)
        return std::string();
    const gchar* uri = webkit_web_view_get_uri(kit->webView);
    return uri ? std::string(uri) : std::string();
}

std::string hostOf(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).host().toStdString();
}

std::string originOf(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    const QString scheme = parsed.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty())
        return {};
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return (scheme + QStringLiteral("://") + parsed.host().toLower() + QLatin1Char(':') + QString::number(port))
        .toStdString();
}

void pageLog(const char* format, const std::string& detail)
{
    // One budget, built from 10 and one minute, is shared by every view. When Take refuses,
    // nothing is logged. A nonzero dropped count is reported before the message that is accepted.
    static LogBudget budget(10, std::chrono::minutes(1));
    unsigned dropped = 0;
    if (!budget.Take(LogBudget::Clock::now(), &dropped))
        return;
    if (dropped)
        syslog(LOG_WARNING, "kivoSSO: %u more page messages were refused", dropped);
    syslog(LOG_WARNING, format, detail.c_str());
}

} // namespace DurUDOr
