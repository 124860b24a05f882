#include "DurUDOr/MetaCallHandler.h"
#include "DurUDOr/PageMessage.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include "DurUDOr/Engine/KitContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <syslog.h>

namespace DurUDOr {

namespace {

const char* const kApplicationName = "KivoCloudClient/1.0 Zelpin+/1.0";
const char* const kPostMessageChannel = "postMessageListener";
// Retry rounds in one program load: trust-and-retry for one address, and reloads after the engine cancelled it.
const int kRetryRounds = 3;

bool ensureGtk()
{
    static const bool ok = [] {
        // The page is embedded by X11 window id.
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ok;
}

// One context for all views, like the single data store of other platforms: the wipe before each load
// clears it, and certificates trusted from the extra CA file stay trusted for the process.
WebKitWebContext* sharedContext()
{
    static WebKitWebContext* context = [] {
        // Ephemeral: session cookies and caches never reach the disk.
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* created = webkit_web_context_new_with_website_data_manager(manager);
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

// "scheme://host:port" of a web address; empty for every other scheme, which never counts as the page's origin.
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

// Pages can post messages in a loop; what they make the program log is bounded. `detail` is never a format.
void pageLog(const char* format, const std::string& detail)
{
    static LogBudget budget(10, std::chrono::minutes(1));
    unsigned dropped = 0;
    if (!budget.Take(LogBudget::Clock::now(), &dropped))
        return;
    if (dropped)
        syslog(LOG_WARNING, "kivoSSO: %u more page messages were refused", dropped);
    syslog(LOG_WARNING, format, detail.c_str());
}

// The extra CA bundle of CURL_CA_BUNDLE or SSL_CERT_FILE; WebKit's TLS backend ignores both variables.
GTlsDatabase* extraTrustDatabase()
{
    const char* file = std::getenv("CURL_CA_BUNDLE");
    if (!file || !*file)
        file = std::getenv("SSL_CERT_FILE");
    if (!file || !*file)
        return nullptr;
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(file, &error);
    if (error)
        g_error_free(error);
    return database;
}

bool chainsToExtraCA(GTlsCertificate* certificate, const std::string& url)
{
    GTlsDatabase* database = extraTrustDatabase();
    if (!database)
        return false;
    const QUrl parsed(QString::fromStdString(url));
    GSocketConnectable* identity = g_network_address_new(parsed.host().toUtf8().constData(),
                                                         static_cast<guint16>(parsed.port(443)));
    GError* error = nullptr;
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(database, certificate,
                                                                   G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                                                   nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr,
                                                                   &error);
    const bool trusted = !error && flags == 0;
    if (error)
        g_error_free(error);
    g_object_unref(identity);
    g_object_unref(database);
    return trusted;
}

void allowCertificate(GTlsCertificate* certificate, const std::string& url)
{
    std::set<std::string> hosts{hostOf(url)};
    if (GPtrArray* names = g_tls_certificate_get_dns_names(certificate)) {
        for (guint i = 0; i < names->len; ++i) {
            GBytes* name = static_cast<GBytes*>(g_ptr_array_index(names, i));
            gsize size = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(name, &size));
            hosts.insert(std::string(data, size));
        }
        g_ptr_array_unref(names);
    }
    if (GPtrArray* addresses = g_tls_certificate_get_ip_addresses(certificate)) {
        for (guint i = 0; i < addresses->len; ++i) {
            gchar* text = g_inet_address_to_string(static_cast<GInetAddress*>(g_ptr_array_index(addresses, i)));
            hosts.insert(text);
            g_free(text);
        }
        g_ptr_array_unref(addresses);
    }
    for (const std::string& host : hosts) {
        if (!host.empty())
            webkit_web_context_allow_tls_certificate_for_host(sharedContext(), certificate, host.c_str());
    }
}

// --- engine signal handlers; data is the KitContext, which outlives every connection ---

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    KitContext* kit = static_cast<KitContext*>(data);
    WebKitView::URLCallback callback;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        kit->loadFailed = false;
        callback = kit->navigationStartCallback;
        break;
    case WEBKIT_LOAD_COMMITTED:
        if (kit->originPending) {
            kit->originPending = false;
            kit->pageOrigin = originOf(currentURL(kit));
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
        callback(currentURL(kit));
}

// Loads the address again once the failed load has ended, unless a newer program Load came meanwhile.
void retryLoad(KitContext* kit, const std::string& url)
{
    const unsigned number = kit->loadNumber;
    KitContext* raw = kit;
    QTimer::singleShot(0, kit->guard.get(), [raw, url, number] {
        // The timer belongs to the guard, which the view's destructor deletes first: raw is alive here.
        if (raw->loadNumber == number)
            webkit_web_view_load_uri(raw->webView, url.c_str());
    });
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingUri, GError* error, gpointer data)
{
    KitContext* kit = static_cast<KitContext*>(data);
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
        callback(currentURL(kit), error && error->message ? error->message : "");
    // Handled: the engine's own error page never replaces ours.
    return TRUE;
}

gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate* certificate,
                                   GTlsCertificateFlags, gpointer data);

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    KitContext* kit = static_cast<KitContext*>(data);
    // Ended through the API means on purpose; anything else left a blank view behind.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !kit->webProcessTerminatedCallback)
        return;
    std::function<void()> callback = kit->webProcessTerminatedCallback;
    callback();
}

void onURLChanged(GObject*, GParamSpec*, gpointer data)
{
    KitContext* kit = static_cast<KitContext*>(data);
    WebKitView::URLCallback callback = kit->urlChangedCallback;
    const gchar* uri = webkit_web_view_get_uri(kit->webView);
    if (callback && uri)
        callback(uri);
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    KitContext* kit = static_cast<KitContext*>(data);
    if (event->keyval != GDK_KEY_Escape || !kit->events.escapeCallback)
        return FALSE;
    auto callback = kit->events.escapeCallback;
    callback();
    return TRUE;
}

// Thrown by boundedJson's replacer; told apart from the page's own errors.
const char* const kTooLong = "kivoSSO: page message too long";

// Compact JSON of a page's object, as JSON.stringify writes it, or nothing (*tooLong set when the reason was its
// length). The message is a graph: a member it holds many times, or many levels deep, is written each time, so a
// small message can stand for gigabytes of text. The replacer counts what would be written, at least, and stops
// past the size limit before it is.
std::optional<std::string> boundedJson(JSCValue* value, bool* tooLong, std::string* error)
{
    JSCContext* context = jsc_value_get_context(value);
    const std::string source =
        "(function (value) {\n"
        "  var left = " +
        std::to_string(kMaxPageMessageBytes) +
        ";\n"
        "  return JSON.stringify(value, function (name, member) {\n"
        "    var type = typeof member;\n"
        "    left -= 1 + (Array.isArray(this) ? 0 : name.length + 3) +\n"
        "      (type === 'string' ? member.length + 2 : type === 'number' ? String(member).length : 2);\n"
        "    if (left < 0)\n"
        "      throw new RangeError('" +
        std::string(kTooLong) +
        "');\n"
        "    return member;\n"
        "  });\n"
        "})";
    JSCValue* stringify = jsc_context_evaluate(context, source.c_str(), -1);
    JSCValue* result = jsc_value_is_function(stringify)
                           ? jsc_value_function_call(stringify, JSC_TYPE_VALUE, value, G_TYPE_NONE)
                           : nullptr;
    std::optional<std::string> json;
    if (JSCException* exception = jsc_context_get_exception(context)) {
        const char* message = jsc_exception_get_message(exception);
        *tooLong = message && std::strcmp(message, kTooLong) == 0;
        *error = message ? message : "unknown";
        jsc_context_clear_exception(context);
    } else if (result && jsc_value_is_string(result)) {
        gchar* text = jsc_value_to_string(result);
        json = text ? std::string(text) : std::string();
        g_free(text);
    } else {
        *error = "not serialisable";
    }
    if (result)
        g_object_unref(result);
    g_object_unref(stringify);
    return json;
}

void deliverMessage(const MessageHandler* handler, JSCValue* value)
{
    WebKitView::MessageCallback callback = handler->callback;
    const bool postMessageChannel = handler->name == kPostMessageChannel;
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        const size_t length = text ? std::strlen(text) : 0;
        if (length > kMaxPageMessageBytes)
            pageLog("kivoSSO: refused a page message on %s: too long", handler->name);
        else if (callback)
            callback(text ? std::string(text, length) : std::string());
        g_free(text);
        return;
    }
    // Objects (not arrays, not functions) on the post-message channel arrive as indented JSON.
    if (!postMessageChannel || !jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_function(value))
        return;
    bool tooLong = false;
    std::string error;
    const std::optional<std::string> compact = boundedJson(value, &tooLong, &error);
    if (!compact && !tooLong) {
        pageLog("Got an error: %s", error);
        return;
    }
    // Laid out as the engine's indented JSON, once depth and size are known to be within the limits.
    std::optional<std::string> text;
    if (compact && IsAcceptablePageMessage(*compact))
        text = IndentCompactJson(*compact);
    if (!text) {
        pageLog("kivoSSO: refused a page message on %s: too long or nested too deeply", handler->name);
        return;
    }
    if (callback)
        callback(*text);
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    const MessageHandler* handler = static_cast<MessageHandler*>(data);
    KitContext* kit = handler->kit;
    JSCValue* envelope = webkit_javascript_result_get_js_value(result);
    // Only the main frame's postMessage is wrapped with the key; other frames can only post bare values.
    bool keyed = false;
    if (jsc_value_is_array(envelope)) {
        JSCValue* key = jsc_value_object_get_property_at_index(envelope, 0);
        if (jsc_value_is_string(key)) {
            gchar* text = jsc_value_to_string(key);
            keyed = text && !kit->bridgeKey.empty() && kit->bridgeKey == text;
            g_free(text);
        }
        g_object_unref(key);
    }
    if (!keyed) {
        pageLog("kivoSSO: refused a page message on %s: not from the main frame", handler->name);
        return;
    }
    const std::string origin = originOf(currentURL(kit));
    if (origin.empty() || origin != kit->pageOrigin) {
        pageLog("kivoSSO: refused a page message from %s: not the origin of the page loaded", origin);
        return;
    }
    JSCValue* value = jsc_value_object_get_property_at_index(envelope, 1);
    deliverMessage(handler, value);
    g_object_unref(value);
}

// Wraps the main frame's postMessage of the channels so that its messages carry the key. Run at document start,
// before any script of the page; subframes never get it.
void installBridgeScript(KitContext* kit)
{
    if (kit->bridgeKey.empty()) {
        QRandomGenerator* random = QRandomGenerator::system();
        static const char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 32; ++i)
            kit->bridgeKey += kHex[random->bounded(16)];
    }
    if (kit->bridgeScript) {
        webkit_user_content_manager_remove_script(kit->contentManager, kit->bridgeScript);
        webkit_user_script_unref(kit->bridgeScript);
    }
    // On the prototype: handler objects are wrappers that the engine may collect and make anew.
    const std::string source = "(function () {\n"
                               "  var key = '" +
                               kit->bridgeKey +
                               "';\n"
                               "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
                               "  var any = handlers && handlers['" +
                               MetaCallHandler::QuoteForScript(kit->messageHandlers.front()->name) +
                               "'];\n"
                               "  if (!any)\n"
                               "    return;\n"
                               "  var prototype = Object.getPrototypeOf(any);\n"
                               "  var send = prototype.postMessage;\n"
                               "  Object.defineProperty(prototype, 'postMessage', { value: function (message) {\n"
                               "    return send.call(this, [key, message]);\n"
                               "  } });\n"
                               "})();\n";
    kit->bridgeScript = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(kit->contentManager, kit->bridgeScript);
}

void deliverCookies(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<WeakKit> weak(static_cast<WeakKit*>(data));
    GError* error = nullptr;
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    HeaderList list;
    for (GList* item = cookies; item; item = item->next) {
        SoupCookie* cookie = static_cast<SoupCookie*>(item->data);
        list.emplace_back(soup_cookie_get_name(cookie), soup_cookie_get_value(cookie));
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (error) {
        g_error_free(error);
        return;
    }
    auto kit = weak->lock();
    if (!kit || !kit->guard)
        return;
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

void sniffResponse(KitContext* kit, const std::shared_ptr<KitContext>& shared, WebKitURIResponse* response)
{
    const gchar* uri = webkit_uri_response_get_uri(response);
    const std::string url = uri ? uri : "";

    auto cookiesFilter = kit->events.cookiesFilter;
    if (cookiesFilter && cookiesFilter(url)) {
        // Only the cookies that would be sent to this URL: one set by another site must not pass for its own.
        WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(kit->webView);
        webkit_cookie_manager_get_cookies(webkit_website_data_manager_get_cookie_manager(manager), url.c_str(), nullptr,
                                          deliverCookies, new WeakKit(shared));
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
    kit->responseHeaders = headers;
    kit->httpCode = static_cast<int>(webkit_uri_response_get_status_code(response));
    auto callback = kit->events.responseCallback;
    if (callback)
        callback(kit->httpCode, headers);
}

void respondToDialog(const WeakKit& weak, WebKitScriptDialog* dialog)
{
    if (auto kit = weak.lock()) {
        auto& dialogs = kit->dialogs;
        for (auto it = dialogs.begin(); it != dialogs.end(); ++it) {
            if (it->dialog == dialog) {
                dialogs.erase(it);
                break;
            }
        }
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    SharedKitHolder* holder = static_cast<SharedKitHolder*>(data);
    auto kit = holder->kit.lock();
    if (!kit)
        return FALSE;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // The view never opens windows; a link meant for one goes to the user's browser as well.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            auto open = kit->host.newWindowLink;
            if (uri && open)
                open(uri, webkit_navigation_action_is_user_gesture(action));
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(
            WEBKIT_RESPONSE_POLICY_DECISION(decision));
        g_object_ref(response);
        webkit_policy_decision_use(decision);
        sniffResponse(kit.get(), kit, response);
        g_object_unref(response);
        return TRUE;
    }
    default: webkit_policy_decision_use(decision); return TRUE;
    }
}

gboolean onLoadFailedWithTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate* certificate,
                                   GTlsCertificateFlags, gpointer data)
{
    auto kit = static_cast<SharedKitHolder*>(data)->kit.lock();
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
    retryLoad(kit.get(), url);
    return TRUE;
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

namespace {

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto kit = static_cast<SharedKitHolder*>(data)->kit.lock();
    if (!kit)
        return FALSE;
    // One at a time: a page calling alert() in a loop must not bury the desktop. Handled without an answer,
    // confirm() gives false and prompt() null.
    if (kit->openDialog && kit->openDialog->isVisible()) {
        pageLog("kivoSSO: refused a script dialog of %s while another is open", hostOf(currentURL(kit.get())));
        return TRUE;
    }
    const QString title = QString::fromStdString(hostOf(currentURL(kit.get())));
    const QString message = QString::fromUtf8(webkit_script_dialog_get_message(dialog));
    QWidget* parent = QApplication::activeWindow();
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);

    if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
        // The page goes on at once; the notice stays until the user dismisses it.
        auto* box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::NoButton, parent);
        box->setTextFormat(Qt::PlainText); // page text: no markup, no links
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->setObjectName(QStringLiteral("scriptAlert"));
        kit->openDialog = box;
        box->show();
        return TRUE;
    }

    WeakKit weak = kit;
    webkit_script_dialog_ref(dialog);
    QDialog* box = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        auto* input = new QInputDialog(parent);
        input->setWindowTitle(title);
        input->setLabelText(message);
        for (QLabel* label : input->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        input->setTextValue(QString::fromUtf8(webkit_script_dialog_prompt_get_default_text(dialog)));
        input->setOkButtonText(QStringLiteral("OK"));
        input->setCancelButtonText(QStringLiteral("Cancel"));
        input->setObjectName(QStringLiteral("scriptPrompt"));
        QObject::connect(input, &QDialog::finished, input, [weak, dialog, input](int result) {
            // Without a text the page's prompt() gets null.
            if (result == QDialog::Accepted)
                webkit_script_dialog_prompt_set_text(dialog, input->textValue().toUtf8().constData());
            respondToDialog(weak, dialog);
        });
        box = input;
    } else {
        auto* question = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::NoButton, parent);
        question->setTextFormat(Qt::PlainText);
        QPushButton* ok = question->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        question->setDefaultButton(ok);
        question->setObjectName(QStringLiteral("scriptConfirm"));
        QObject::connect(question, &QDialog::finished, question, [weak, dialog, question, ok](int) {
            webkit_script_dialog_confirm_set_confirmed(dialog, question->clickedButton() == ok);
            respondToDialog(weak, dialog);
        });
        box = question;
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    kit->dialogs.push_back(PendingDialog{box, dialog});
    kit->openDialog = box;
    box->open();
    return TRUE;
}

} // namespace

WebKitView::WebKitView(const EngineHost& host) : kit(std::make_shared<KitContext>())
{
    kit->host = host;
    if (!ensureGtk())
        return;

    kit->contentManager = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    const gchar* agent = webkit_settings_get_user_agent(settings);
    const std::string userAgent = std::string(agent ? agent : "") + " " + kApplicationName;
    webkit_settings_set_user_agent(settings, userAgent.c_str());

    kit->webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(),
                                                "user-content-manager", kit->contentManager, "settings", settings,
                                                nullptr));
    g_object_unref(settings);

    kit->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(kit->window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(kit->window), 600, 480);
    gtk_container_add(GTK_CONTAINER(kit->window), GTK_WIDGET(kit->webView));
    gtk_widget_realize(kit->window);
    // Mapped outside the window manager's reach, off screen, until Qt reparents it into its container.
    gdk_window_set_override_redirect(gtk_widget_get_window(kit->window), TRUE);
    gtk_window_move(GTK_WINDOW(kit->window), -10000, -10000);
    gtk_widget_show_all(kit->window);
    // GTK's requests travel on its own X connection: the server must have the off-screen position and the
    // map before Qt reparents the window into its container, or the late move hides it in there.
    gdk_display_sync(gtk_widget_get_display(kit->window));

    KitContext* raw = kit.get();
    auto* holder = new SharedKitHolder{kit};
    auto freeHolder = [](gpointer data, GClosure*) { delete static_cast<SharedKitHolder*>(data); };
    g_signal_connect(kit->webView, "load-changed", G_CALLBACK(onLoadChanged), raw);
    g_signal_connect(kit->webView, "load-failed", G_CALLBACK(onLoadFailed), raw);
    g_signal_connect(kit->webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), raw);
    g_signal_connect(kit->webView, "notify::uri", G_CALLBACK(onURLChanged), raw);
    g_signal_connect(kit->webView, "focus-in-event", G_CALLBACK(onFocusIn), raw);
    g_signal_connect(kit->webView, "focus-out-event", G_CALLBACK(onFocusOut), raw);
    g_signal_connect(kit->window, "key-press-event", G_CALLBACK(onKeyPress), raw);
    g_signal_connect_data(kit->webView, "decide-policy", G_CALLBACK(onDecidePolicy), holder, freeHolder,
                          GConnectFlags(0));
    g_signal_connect_data(kit->webView, "button-press-event", G_CALLBACK(onButtonPress), new SharedKitHolder{kit},
                          freeHolder, GConnectFlags(0));
    g_signal_connect_data(kit->webView, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors),
                          new SharedKitHolder{kit}, freeHolder, GConnectFlags(0));
    g_signal_connect_data(kit->webView, "script-dialog", G_CALLBACK(onScriptDialog), new SharedKitHolder{kit},
                          freeHolder, GConnectFlags(0));
}

WebKitView::~WebKitView()
{
    if (!kit)
        return;
    kit->guard.reset();
    if (kit->contentManager) {
        for (const auto& handler : kit->messageHandlers) {
            g_signal_handler_disconnect(kit->contentManager, handler->signalId);
            webkit_user_content_manager_unregister_script_message_handler(kit->contentManager, handler->name.c_str());
        }
    }
    for (PendingDialog& pending : kit->dialogs) {
        if (pending.box) {
            pending.box->disconnect();
            delete pending.box;
        }
        webkit_script_dialog_close(pending.dialog);
        webkit_script_dialog_unref(pending.dialog);
    }
    kit->dialogs.clear();
    if (kit->webView) {
        g_signal_handlers_disconnect_by_data(kit->webView, kit.get());
        // Handlers holding weak references are freed with the view's signal closures.
    }
    if (kit->window) {
        g_signal_handlers_disconnect_by_data(kit->window, kit.get());
        gtk_widget_destroy(kit->window);
    }
    if (kit->bridgeScript) {
        if (kit->contentManager)
            webkit_user_content_manager_remove_script(kit->contentManager, kit->bridgeScript);
        webkit_user_script_unref(kit->bridgeScript);
        kit->bridgeScript = nullptr;
    }
    if (kit->contentManager)
        g_object_unref(kit->contentManager);
    kit->navigationStartCallback = nullptr;
    kit->navigationCommitCallback = nullptr;
    kit->navigationFinishCallback = nullptr;
    kit->urlChangedCallback = nullptr;
    kit->window = nullptr;
    kit->webView = nullptr;
    kit->contentManager = nullptr;
    kit.reset();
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

void WebKitView::SetEventFunctions(const PlatformEventFunctions& functions)
{
    if (kit)
        kit->events = functions;
}

uintptr_t WebKitView::GetWKWebView() const
{
    return pageXid(kit.get());
}

void WebKitView::EnableDebug(bool enable)
{
    if (!kit || !kit->webView)
        return;
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(kit->webView), enable);
}

void WebKitView::ShowInspector()
{
    if (kit && kit->webView)
        webkit_web_inspector_show(webkit_web_view_get_inspector(kit->webView));
}

void WebKitView::AddMessageHandler(const std::string& name, MessageCallback callback)
{
    if (!kit || !kit->contentManager)
        return;
    auto handler = std::make_unique<MessageHandler>();
    handler->kit = kit.get();
    handler->name = name;
    handler->callback = std::move(callback);
    const std::string signal = "script-message-received::" + name;
    handler->signalId = g_signal_connect(kit->contentManager, signal.c_str(), G_CALLBACK(onScriptMessage),
                                         handler.get());
    webkit_user_content_manager_register_script_message_handler(kit->contentManager, name.c_str());
    kit->messageHandlers.push_back(std::move(handler));
    installBridgeScript(kit.get());
}

void WebKitView::SetNavigationStartCallback(URLCallback callback)
{
    if (kit)
        kit->navigationStartCallback = std::move(callback);
}

void WebKitView::SetNavigationCommitCallback(URLCallback callback)
{
    if (kit)
        kit->navigationCommitCallback = std::move(callback);
}

void WebKitView::SetNavigationFinishCallback(URLCallback callback)
{
    if (kit)
        kit->navigationFinishCallback = std::move(callback);
}

void WebKitView::SetURLChangedCallback(URLCallback callback)
{
    if (kit)
        kit->urlChangedCallback = std::move(callback);
}

void WebKitView::SetNavigationFailCallback(FailCallback callback)
{
    if (kit)
        kit->navigationFailCallback = std::move(callback);
}

void WebKitView::SetWebProcessTerminatedCallback(std::function<void()> callback)
{
    if (kit)
        kit->webProcessTerminatedCallback = std::move(callback);
}

namespace {

struct ScriptRequest {
    WeakKit kit;
    WebKitView::ScriptCallback callback;
};

void scriptFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ScriptRequest> request(static_cast<ScriptRequest*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    if (!value)
        return;
    const bool isString = jsc_value_is_string(value);
    std::string text;
    if (isString) {
        gchar* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
    }
    g_object_unref(value);
    auto kit = request->kit.lock();
    if (!isString || !kit || !kit->guard || !request->callback)
        return;
    QMetaObject::invokeMethod(
        kit->guard.get(), [callback = std::move(request->callback), text] { callback(text); }, Qt::QueuedConnection);
}

} // namespace

void WebKitView::RunJavascript(const std::string& script, ScriptCallback callback)
{
    if (!kit || !kit->webView)
        return;
    webkit_web_view_evaluate_javascript(kit->webView, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, scriptFinished, new ScriptRequest{kit, std::move(callback)});
}

std::string WebKitView::URL() const
{
    return currentURL(kit.get());
}

void WebKitView::SetPageZoom(double factor)
{
    if (kit && kit->webView)
        webkit_web_view_set_zoom_level(kit->webView, factor);
}

const HeaderList& WebKitView::GetResponseHeaders() const
{
    static const HeaderList kEmpty;
    return kit ? kit->responseHeaders : kEmpty;
}

int WebKitView::GetHTTPCode() const
{
    return kit ? kit->httpCode : 0;
}

bool WebKitView::IsViewCreated() const
{
    return kit && kit->webView;
}

namespace {

EngineView* createView(const EngineHost& host)
{
    return new WebKitView(host);
}

const EngineModule kModule{kEngineInterfaceVersion, createView};

} // namespace

} // namespace DurUDOr

extern "C" __attribute__((visibility("default"))) const DurUDOr::EngineModule* kivoEngineModule()
{
    return &DurUDOr::kModule;
}
