/*
 * Builds the HTML pages of the local platform's hosts. handle takes only GET requests and
 * dispatches by host label: the bare domain gets the landing page, "www" gets start, font, cookie
 * and delay pages, "vede" gets the bridge sample, "search" gets two fixed pages, and the labels in
 * appLabels get a generic page. swagger, assetBrowser, bridgeSample and appPage are static so
 * other code can serve them directly. Every page is wrapped by page() with the shared style sheet.
 * Returning false leaves the request to other handlers.
 */
#include "tools/devcloud/WebPages.h"

#include "tools/devcloud/TokenApiService.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using nlohmann::json;

namespace devcloud {
namespace {

// page() puts this into the head of every page, so all pages share one look.
const char* kStyle = "<style>body{font-family:sans-serif;margin:1.5em;max-width:60em}code{background:#eee}"
                     "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left}"
                     ".muted{color:#777}#result{white-space:pre-wrap;background:#f5f5f5;padding:.5em}</style>";

// Only the title is escaped here; the body goes in as it is, so callers escape their own pieces.
std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + ServiceCall::htmlEscape(title) + "</title>" +
           kStyle + "</head><body>" + body + "</body></html>";
}

// Each state gets a fixed element ID. The sign-in link URL-encodes the current address as the
// return value and then HTML-escapes the whole href.
std::string signedInLine(ServiceCall& call)
{
    auto user = call.webUser();
    if (user)
        return "<p id=\"signed-in-as\">Signed in as <b>" + ServiceCall::htmlEscape(user->login) + "</b></p>";
    return "<p id=\"not-signed-in\" class=\"muted\">Not signed in. <a href=\"" +
           ServiceCall::htmlEscape(
               call.url("token-api", "/api/v1/token/login?return=" + ServiceCall::urlEncode(call.selfUrl()))) +
           "\">Sign in</a></p>";
}

// Routes per host label, shown on that host's "/swagger/" page.
const std::vector<std::pair<std::string, std::vector<std::string>>>& routeTable()
{
    // A function-local static is built once on first use. The table only feeds the swagger lists
    // and the landing page; nothing here routes by these strings.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"proxy",
         {"GET|HEAD /session/current/info", "POST /session/current/logout", "POST /session/my/sessions/logout",
          "GET /user/my/sessions"}},
        {"iam",
         {"GET /rest/iam/getCurrentUserInfo", "GET /rest/V3/iam/organizations", "GET /rest/V2/iam/organizations",
          "GET /rest/iam/organizations/{accountNumber}",
          "GET|PATCH|DELETE /rest/iam/organizations/{org}/users/applicationPreferences/{app}",
          "POST /rest/iam/organizations/{org}/users/applicationPreferences"}},
        {"token-api",
         {"GET|POST /api/v1/token/generate", "GET|POST /api/v1/token/login", "GET /api/v1/token/logout",
          "POST /api/v1/hop/generate[?force=true]", "GET /api/v1/hop/{id}"}},
        {"repo",
         {"GET|PUT|DELETE /NODE/v1/{node}", "POST /NODE/COPY/v1/{node}", "POST /NODE/MOVE/v0/{node}",
          "POST /NODE/RENAME/v0/{node}", "GET|PUT|DELETE /LOCK/v1/{node}", "GET|POST /CONTENT/v0/{node}",
          "POST /UPLOAD/v0/{upload}/status"}},
        {"storage", {"PUT /upload/{upload}"}},
        {"search",
         {"POST /_kivo/search/nodes/all/_search", "POST /_kivo/search/nodes/repo/{repo}/_search",
          "GET /static/repo-monitor.html", "GET /_plugin/kibana/app/dashboards"}},
        {"color", {"GET /hello/v0", "GET /versioninfo/v0", "GET /inkbooks/v0"}},
        {"orra",
         {"GET /api/v0/site/{accountNumber}", "GET /appconnector/...", "GET /sites/{site}/appconnector/...",
          "GET /jobs?pathid={node}", "GET /test/appconnector"}},
    };
    return table;
}

} // namespace

const std::vector<std::string>& WebPages::appLabels()
{
    // handle checks "www" and "vede" before its loop over this list, so for those two labels the
    // entries only add rows to the landing page.
    static const std::vector<std::string> labels = {"vettra",         "usage",  "dulm", "plyset",  "view",
                                                    "convert",        "events", "w2p",  "applink", "packshots",
                                                    "srvint-sso-api", "vede",   "www"};
    return labels;
}

bool WebPages::swagger(ServiceCall& call)
{
    // rfind with position 0 is a prefix test, so "/swagger", "/swagger/" and even "/swaggerx" all
    // match.
    if (call.req.method != "GET" || call.path.rfind("/swagger", 0) != 0)
        return false;
    std::string rows;
    // The loop scans every label and collects the routes of the matching one; a label not in the
    // table gets the placeholder row.
    for (const auto& [label, routes] : routeTable())
        if (label == call.label)
            for (const auto& r : routes)
                rows += "<li><code>" + ServiceCall::htmlEscape(r) + "</code></li>";
    if (rows.empty())
        rows = "<li class=\"muted\">This service has no REST routes here.</li>";
    call.html(200, page("Swagger: " + call.label, "<h1 id=\"swagger-title\">" + ServiceCall::htmlEscape(call.label) +
                                                      " API</h1><p>Local stand-in of " +
                                                      ServiceCall::htmlEscape(call.url(call.label, "")) + "</p><ul>" +
                                                      rows + "</ul>"));
    return true;
}

// The browser title gets " - <domain>" while the heading shows the bare title. extraHtml is
// inserted raw.
void WebPages::appPage(ServiceCall& call, const std::string& title, const std::string& extraHtml)
{
    call.html(200, page(title + " - " + call.domain,
                        "<h1 id=\"app-title\">" + ServiceCall::htmlEscape(title) + "</h1><p class=\"muted\">" +
                            ServiceCall::htmlEscape(call.selfUrl()) + "</p>" + signedInLine(call) + extraHtml));
}

bool WebPages::handle(ServiceCall& call)
{
    // Non-GET requests are declined so that API handlers on the same host can take them.
    if (call.req.method != "GET")
        return false;
    if (call.label.empty()) {
        landing(call);
        return true;
    }
    // wwwPages returns its own verdict, so unknown www paths are declined rather than answered.
    if (call.label == "www")
        return wwwPages(call);
    if (call.label == "vede") {
        // Every GET path on this host gets the bridge sample.
        bridgeSample(call);
        return true;
    }
    if (call.label == "search") {
        if (call.path == "/static/repo-monitor.html") {
            appPage(call, "Repo Monitor", "<p id=\"repo-monitor\">All repositories are healthy.</p>");
            return true;
        }
        if (call.path.rfind("/_plugin/kibana", 0) == 0) {
            appPage(call, "Kibana dashboards", "<p id=\"kibana\">No dashboards yet.</p>");
            return true;
        }
        // Other search paths are declined, leaving the search API routes to their own handler.
        return false;
    }
    for (const auto& label : appLabels()) {
        if (label == call.label) {
            std::string title = label;
            // The first letter is upper-cased, for example "packshots" becomes "Packshots" and
            // "srvint-sso-api" becomes "Srvint-sso-api". The labels are non-empty, so index 0
            // exists.
            title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
            appPage(call, title, "<p id=\"app-path\">Page " + ServiceCall::htmlEscape(call.path) + "</p>");
            return true;
        }
    }
    return false;
}

bool WebPages::wwwPages(ServiceCall& call)
{
    std::string rest;
    if (call.path == "/" || call.path == "/index.html") {
        appPage(call, "Kivo Cloud",
                "<p id=\"start-page\">Start page of the local platform. Type any address above.</p><ul>"
                "<li><a href=\"/font-test.html\">Web font test</a></li>"
                "<li><a href=\"/cookie-test.html\">Cookie test</a></li></ul>");
        return true;
    }
    if (call.path == "/font-test.html") {
        call.html(200, page("Web font test",
                            "<style>@font-face{font-family:'DevcloudTest';src:url('/fonts/test.ttf')}"
                            "#sample{font-family:'DevcloudTest',monospace;font-size:2em}</style>"
                            "<h1>Web font test</h1><p id=\"sample\">The quick brown fox jumps over the lazy dog</p>"
                            "<p id=\"font-status\">checking...</p><script>document.fonts.load(\"2em DevcloudTest\")"
                            ".then(function(f){document.getElementById('font-status').textContent="
                            "f.length?'web font loaded':'web font missing';});</script>"));
        return true;
    }
    if (call.path == "/fonts/test.ttf") {
        // The whole font file is read into memory. If it is missing, the reply is 404, but the
        // path still counts as handled.
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        if (!in) {
            call.error(404, "not_found", "no font on this machine");
            return true;
        }
        std::ostringstream data;
        data << in.rdbuf();
        call.text(200, data.str(), "font/ttf");
        return true;
    }
    if (call.path == "/cookie-test.html") {
        // Neither cookie is HttpOnly, so the page script lists both if the browser kept them. The
        // Secure flag means the browser keeps them only over HTTPS.
        call.res.set_header("Set-Cookie", "devcloud_server_cookie=set-by-server; Path=/; Secure");
        call.html(200, page("Cookie test",
                            "<h1>Cookie test</h1><p>Server cookie: set with the page.</p>"
                            "<p>Script cookies: <span id=\"cookies\"></span></p><script>"
                            "document.cookie='devcloud_script_cookie=set-by-script; path=/; secure';"
                            "document.getElementById('cookies').textContent=document.cookie||'(none)';</script>"));
        return true;
    }
    if (call.pathStartsWith("/delay/", rest)) {
        int seconds = 0;
        try {
            // stoi reads leading digits, so "5s" waits 5 seconds. Text that starts with no number,
            // or a number out of int range, throws and gets 400.
            seconds = std::stoi(rest);
        } catch (...) {
            call.error(400, "bad_request", "delay in whole seconds");
            return true;
        }
        // The value is clamped to 0..60 seconds: -3 becomes 0 and 90 becomes 60. The reply reports
        // the clamped value.
        seconds = std::max(0, std::min(seconds, 60));
        // This blocks the thread serving this request for the whole delay.
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        call.json(200, {{"delayed", seconds}});
        return true;
    }
    return false;
}

void WebPages::landing(ServiceCall& call)
{
    // handle still reports this path as handled even though no reply is written here.
    if (call.path == "/ca.pem")
        return; // answered by the server, which knows the file
    std::string rows;
    // One row per labelled service links to its swagger page with its route count. Then each
    // web-only label links to its root.
    for (const auto& [label, routes] : routeTable())
        rows += "<tr><td><a href=\"" + ServiceCall::htmlEscape(call.url(label, "/swagger/")) + "\">" + label +
                "</a></td><td>" + std::to_string(routes.size()) + " routes</td></tr>";
    for (const auto& label : appLabels())
        rows += "<tr><td><a href=\"" + ServiceCall::htmlEscape(call.url(label, "/")) + "\">" + label +
                "</a></td><td>web pages</td></tr>";
    call.html(200, page("kivo devcloud " + call.domain,
                        "<h1>Local platform " + ServiceCall::htmlEscape(call.domain) + "</h1>" + signedInLine(call) +
                            "<p><a href=\"" + ServiceCall::htmlEscape(call.url("token-api", "/api/v1/token/generate")) +
                            "\">Sign in</a> &middot; <a href=\"/ca.pem\">CA certificate</a></p><table>" + rows +
                            "</table>"));
}

void WebPages::assetBrowser(ServiceCall& call)
{
    auto user = call.webUser();
    // Callers without a web session are sent to the sign-in flow, and no page is built.
    if (!user) {
        TokenApiService::redirectToLogin(call);
        return;
    }
    // The folder being shown: ?folder=<node ID>, else the root of the user's first repository.
    std::string folder = call.req.get_param_value("folder");
    std::string rows, crumbs;
    std::string site;
    // The site name is text between "/sites/" and the next "/appconnector/". For
    // "/sites/abc/appconnector/x", sites is 0 and connector is 10, so substr(7, 3) gives "abc". It
    // is only displayed.
    size_t sites = call.path.find("/sites/"), connector = call.path.find("/appconnector/");
    if (sites != std::string::npos && connector != std::string::npos && sites < connector)
        site = call.path.substr(sites + 7, connector - sites - 7);
    // Everything needed from the data is copied into strings inside the callback, so the page is
    // built after read returns.
    call.state.read([&](const PlatformData& data) {
        const Node* current = nullptr;
        if (!folder.empty()) {
            const Node* n = data.tree.find(folder);
            // A requested folder is used only if the node exists and its repository is visible to
            // the user. Otherwise the code falls back to a default.
            if (n && data.organizations.userSeesRepo(*user, data.tree.repoOf(*n)))
                current = n;
        }
        if (!current) {
            // The fallback is the root node "<repoid>-root" of the first organization, in the
            // user's list order, whose root exists.
            for (const auto& account : user->organizations) {
                const Organization* org = data.organizations.find(account);
                if (org) {
                    current = data.tree.find(org->repoid + "-root");
                    if (current)
                        break;
                }
            }
        }
        std::string repoLinks;
        for (const auto& account : user->organizations)
            if (const Organization* org = data.organizations.find(account))
                repoLinks += " <a class=\"repo-link\" id=\"repo-" + org->repoid + "\" href=\"?folder=" + org->repoid +
                             "-root\">" + ServiceCall::htmlEscape(org->readableName) + "</a>";
        crumbs = "<p>Repositories:" + repoLinks + "</p>";
        // With no folder found, the page shows only the repository links and an empty table.
        if (current) {
            crumbs += "<p id=\"current-folder\">" + ServiceCall::htmlEscape(data.tree.pathOf(*current)) + "</p>";
            // Root nodes have an empty parentId, so they get no Up link.
            if (!current->parentId.empty())
                crumbs += "<p><a id=\"up\" href=\"?folder=" + ServiceCall::urlEncode(current->parentId) +
                          "\">Up</a></p>";
            for (const auto& [name, childId] : current->childrenByName) {
                const Node& child = *data.tree.find(childId);
                std::string path = data.tree.pathOf(child);
                // Both spellings of the folder type count. Only folders get an open link; every
                // row gets a checkbox whose data-id and data-path the script reads.
                bool container = child.nodeType == "Folder" || child.nodeType == "FOLDER";
                rows += "<tr><td><input type=\"checkbox\" class=\"pick\" id=\"pick-" +
                        ServiceCall::htmlEscape(child.id) + "\" data-id=\"" + ServiceCall::htmlEscape(child.id) +
                        "\" data-path=\"" + ServiceCall::htmlEscape(path) + "\"></td><td>" +
                        (container ? "<a class=\"open\" id=\"open-" + ServiceCall::htmlEscape(child.id) +
                                         "\" href=\"?folder=" + ServiceCall::urlEncode(child.id) + "\">" +
                                         ServiceCall::htmlEscape(name) + "/</a>"
                                   : ServiceCall::htmlEscape(name)) +
                        "</td><td>" + ServiceCall::htmlEscape(child.nodeType) + "</td><td class=\"muted\">" +
                        ServiceCall::htmlEscape(child.id) + "</td></tr>";
            }
        }
    });
    // The selection is sent as {name: 'setSelection', value: [{id, path}]}. It goes to the webkit
    // message handler if one exists, otherwise through the __kivo_callwrapper__ bridge as a
    // PostMessage call. With neither, the message is only shown as text. With autoSend checked,
    // every checkbox change sends it.
    std::string script = R"JS(
function selection() {
  var items = [];
  document.querySelectorAll('input.pick:checked').forEach(function (box) {
    items.push({ id: box.getAttribute('data-id'), path: box.getAttribute('data-path') });
  });
  return items;
}
function sendSelection() {
  var message = { name: 'setSelection', value: selection() };
  var handlers = window.webkit && window.webkit.messageHandlers;
  var status = document.getElementById('status');
  if (handlers && handlers.postMessageListener) {
    handlers.postMessageListener.postMessage(message);
    status.textContent = 'sent ' + message.value.length + ' item(s)';
  } else if (window.__kivo_callwrapper__ && window.__kivo_callwrapper__.call) {
    window.__kivo_callwrapper__.call('PostMessage', { __application: 'zovazized_appconnector', message: message });
    status.textContent = 'sent ' + message.value.length + ' item(s) through the bridge';
  } else {
    status.textContent = 'not inside the app: ' + JSON.stringify(message);
  }
}
document.getElementById('sendSelection').addEventListener('click', sendSelection);
document.querySelectorAll('input.pick').forEach(function (box) {
  box.addEventListener('change', function () {
    if (document.getElementById('autoSend').checked) sendSelection();
  });
});
)JS";
    std::string body = "<h1 id=\"asset-browser\">Assets</h1><p class=\"muted\">Signed in as " +
                       ServiceCall::htmlEscape(user->login) +
                       (site.empty() ? "" : ", site " + ServiceCall::htmlEscape(site)) + "</p>" + crumbs +
                       "<table id=\"assets\"><tr><th></th><th>Name</th><th>Type</th><th>ID</th></tr>" + rows +
                       "</table><p><label><input type=\"checkbox\" id=\"autoSend\"> send on every change</label></p>"
                       "<button id=\"sendSelection\" type=\"button\">Use selection</button> <span id=\"status\"></span>"
                       "<script>" +
                       script + "</script>";
    call.html(200, page("Asset browser", body));
}

void WebPages::bridgeSample(ServiceCall& call)
{
    // The calls start once, either on the 'kivoeditorready' event or at once if the bridge already
    // exists. The started flag stops a second run. If nothing has started after 3 seconds, the
    // page shows "no bridge". Each answer cell shows pending, ok with the result, or error with
    // the code and message.
    std::string script = R"JS(
var calls = [
  ['GetAppName'], ['GetVersionString'], ['GetVersion'], ['GetAppInfo'], ['IsModal'],
  ['PostMessage', { __application: 'zovazized_appconnector', message: { name: 'hello', value: [] } }],
  ['ResizeWindow', { width: 640, height: 480 }],
  ['NoSuchCall']
];
function show(id, text) {
  var cell = document.getElementById(id);
  if (cell) cell.textContent = text;
}
function run(name, params) {
  var id = 'answer-' + name;
  var bridge = window.__kivo_callwrapper__;
  if (!bridge || !bridge.call) { show(id, 'no bridge'); return Promise.resolve(); }
  show(id, 'pending');
  return bridge.call(name, params).then(function (result) {
    show(id, 'ok ' + JSON.stringify(result));
  }, function (error) {
    show(id, 'error ' + (error && error.code) + ' ' + JSON.stringify(error && error.message));
  });
}
function runAll() {
  var all = calls.map(function (c) { return run(c[0], c[1]); });
  Promise.all(all).then(function () { document.getElementById('done').textContent = 'done'; });
}
document.getElementById('runAll').addEventListener('click', runAll);
document.getElementById('closeWindow').addEventListener('click', function () { run('CloseWindow'); });
document.getElementById('postHost').addEventListener('click', function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.postMessageListener) {
    handlers.postMessageListener.postMessage({ name: 'setSelection', value: [{ id: 'sample-id', path: 'sample/path' }] });
    show('answer-postHost', 'posted');
  } else show('answer-postHost', 'no channel');
});
var started = false;
function start() { if (!started) { started = true; runAll(); } }
window.addEventListener('kivoeditorready', start);
if (window.__kivo_callwrapper__ && window.__kivo_callwrapper__.call) start();
setTimeout(function () { if (!started) { document.getElementById('done').textContent = 'no bridge'; } }, 3000);
)JS";
    std::string rows;
    // The row names must match the 'answer-' + name IDs the script writes to, including
    // CloseWindow and postHost, which run from their own buttons. NoSuchCall is there to show an
    // error answer.
    for (const char* name : {"GetAppName", "GetVersionString", "GetVersion", "GetAppInfo", "IsModal", "PostMessage",
                             "ResizeWindow", "NoSuchCall", "CloseWindow", "postHost"})
        rows += std::string("<tr><td>") + name + "</td><td id=\"answer-" + name + "\" class=\"answer\"></td></tr>";
    call.html(200,
              page("VEDE sample site", "<h1 id=\"vede-sample\">Editor bridge sample</h1><p>Every editor call through "
                                       "<code>window.__kivo_callwrapper__</code>, answers below.</p>"
                                       "<button id=\"runAll\" type=\"button\">Run all calls</button> "
                                       "<button id=\"postHost\" type=\"button\">Post a selection message</button> "
                                       "<button id=\"closeWindow\" type=\"button\">Close window</button>"
                                       "<table id=\"answers\"><tr><th>Call</th><th>Answer</th></tr>" +
                                           rows + "</table><p id=\"done\"></p><script>" + script + "</script>"));
}

} // namespace devcloud
