/*
 * Serves the sign-in flow of the "token-api" host. It offers an HTML login form whose successful
 * post starts a web session cookie and redirects back, and an endpoint that turns that cookie into
 * an API token. It also serves hop links: stored targets that, when visited, start a session for
 * their user on the target's host and redirect there. Hops are created by generateHop for a
 * token-authenticated user, or by login when returning to another platform host. They are read
 * back by the /api/v1/hop/ route here and by handleHopVisit on any host. All session, token and
 * hop changes go through PlatformState's write lock.
 */
#include "tools/devcloud/TokenApiService.h"

#include <map>

using nlohmann::json;

namespace devcloud {
namespace {

const char* kGeneratePath = "/api/v1/token/generate";
const char* kLoginPath = "/api/v1/token/login";

// Decodes form-encoded text: '+' becomes a space and "%xx" with two hex digits becomes one byte,
// so "a%2Fb+c" gives "a/b c". A '%' not followed by two hex digits is kept as it is.
std::string formDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on '&' and splits each item at its first '='. An item without '=' maps to an empty value,
// empty items are skipped, and a repeated key keeps its last value. For example, "a=1&&b" gives
// a→"1" and b→"", and an empty body gives an empty map.
std::map<std::string, std::string> parseForm(const std::string& body)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        std::string item = body.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t eq = item.find('=');
        if (!item.empty())
            out[formDecode(item.substr(0, eq))] = eq == std::string::npos ? "" : formDecode(item.substr(eq + 1));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return out;
}

// Host part of an https URL, or empty.
std::string hostOf(const std::string& url)
{
    if (url.rfind("https://", 0) != 0)
        return {};
    std::string rest = url.substr(8);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// Turns the domain-relative form the client sends ("//orra/x", the domain removed) back into a URL.
std::string expandTarget(const std::string& reduced, const std::string& domain)
{
    if (reduced.rfind("//", 0) != 0)
        return {};
    std::string rest = reduced.substr(2);
    size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    std::string tail = end == std::string::npos ? "" : rest.substr(end);
    if (authority.empty())
        return {};
    if (authority.find_first_of(".:") == std::string::npos)
        return "https://" + authority + "." + domain + tail;
    return "https://" + authority + tail;
}

// Without Max-Age or Expires the cookie lasts for the browser session; it is sent for every path
// and withheld from scripts and from plain HTTP.
std::string setCookieValue(const std::string& value)
{
    return std::string(ServiceCall::kSessionCookie) + "=" + value + "; Path=/; HttpOnly; Secure; SameSite=Lax";
}

const char* kPageStyle = "<style>body{font-family:sans-serif;margin:2em;max-width:40em}"
                         "label{display:block;margin-top:1em}input{font-size:1em;padding:.3em;width:100%}"
                         "button{margin-top:1.2em;font-size:1em;padding:.4em 1.5em}.error{color:#b00}</style>";

} // namespace

// Routes by exact path and method; any other combination returns false so that the caller can try
// elsewhere.
bool TokenApiService::handle(ServiceCall& call)
{
    const std::string& m = call.req.method;
    const std::string& p = call.path;
    if (p == kGeneratePath && m == "GET") {
        // Without a web session the browser is sent to the login form, with this page as its
        // return address.
        auto user = call.webUser();
        if (!user) {
            redirectToLogin(call);
            return true;
        }
        call.html(200, std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title>") +
                           kPageStyle +
                           "</head><body><h1 id=\"signed-in\">Signed in</h1><p>You are signed in as <b id=\"login\">" +
                           ServiceCall::htmlEscape(user->login) + "</b> on " + ServiceCall::htmlEscape(call.domain) +
                           ".</p><p><a id=\"logout\" href=\"/api/v1/token/logout\">Sign out</a></p></body></html>");
        return true;
    }
    if (p == kGeneratePath && m == "POST") {
        generateToken(call);
        return true;
    }
    if (p == kLoginPath && m == "GET") {
        std::string ret = call.req.get_param_value("return");
        loginForm(call, ret, "", 200);
        return true;
    }
    if (p == kLoginPath && m == "POST") {
        login(call);
        return true;
    }
    if (p == "/api/v1/token/logout" && (m == "GET" || m == "POST")) {
        call.res.set_header("Set-Cookie",
                            std::string(ServiceCall::kSessionCookie) + "=; Path=/; HttpOnly; Secure; Max-Age=0");
        call.html(200, "<!DOCTYPE html><html><body><p id=\"signed-out\">Signed out.</p></body></html>");
        return true;
    }
    if (p == "/api/v1/hop/generate" && m == "POST") {
        generateHop(call);
        return true;
    }
    std::string id;
    // Visiting a hop link on this host only redirects to the target and starts no session; the
    // cookie for the target's host is set by handleHopVisit there.
    if (m == "GET" && call.pathStartsWith("/api/v1/hop/", id)) {
        std::optional<Hop> hop = call.state.read([&](const PlatformData& data) { return data.hops.find(id); });
        if (!hop) {
            call.error(404, "hop_expired", "this hop link is unknown or expired");
            return true;
        }
        call.redirect(hop->target);
        return true;
    }
    return false;
}

void TokenApiService::redirectToLogin(ServiceCall& call)
{
    // The return address is URL-encoded so that its own query survives as the value of a single
    // parameter.
    call.redirect(call.url("token-api", std::string(kLoginPath) + "?return=" + ServiceCall::urlEncode(call.selfUrl())));
}

// returnUrl goes HTML-escaped into a hidden field, so a failed attempt shows the form again with
// the same return address.
void TokenApiService::loginForm(ServiceCall& call, const std::string& returnUrl, const std::string& message, int status)
{
    std::string page = std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in</title>") +
                       kPageStyle + "</head><body><h1>Sign in to " + ServiceCall::htmlEscape(call.domain) + "</h1>";
    if (!message.empty())
        page += "<p id=\"error\" class=\"error\">" + ServiceCall::htmlEscape(message) + "</p>";
    page += "<form id=\"login-form\" method=\"post\" action=\"" + std::string(kLoginPath) +
            "\"><label for=\"username\">User name</label><input id=\"username\" name=\"username\" "
            "autocomplete=\"username\" autofocus><label for=\"password\">Password</label><input id=\"password\" "
            "name=\"password\" type=\"password\" autocomplete=\"current-password\"><input type=\"hidden\" "
            "name=\"return\" value=\"" +
            ServiceCall::htmlEscape(returnUrl) +
            "\"><button id=\"submit\" type=\"submit\">Sign In</button></form></body></html>";
    call.html(status, page);
}

void TokenApiService::login(ServiceCall& call)
{
    std::string body;
    if (!call.readBody(body))
        return;
    auto form = parseForm(body);
    std::string ret = form["return"];
    std::optional<User> user;
    std::string cookie;
    // The check runs under the write lock because a match also starts a session. A user with an
    // empty password can never sign in here.
    call.state.write([&](PlatformData& data) {
        const User* u = data.users.byLogin(form["username"]);
        if (u && !u->password.empty() && u->password == form["password"]) {
            user = *u;
            cookie = data.webSessions.start(u->userid);
        }
    });
    if (!user) {
        loginForm(call, ret, "Wrong user name or password.", 401);
        return;
    }
    call.res.set_header("Set-Cookie", setCookieValue(cookie));

    // Only pages of this platform domain may be returned to; anything else lands on the token page.
    std::string host = hostOf(ret);
    std::string ownHost = "token-api." + call.domain;
    // A host counts as ours when it equals the domain or has exactly one label in front of it.
    // With domain "localhost:43123", "repo.localhost:43123" passes, while "a.repo.localhost:43123"
    // and "xlocalhost:43123" fail.
    bool ours = !host.empty() && (host == call.domain || (host.size() > call.domain.size() + 1 &&
                                                          host.compare(host.size() - call.domain.size() - 1,
                                                                       std::string::npos, "." + call.domain) == 0 &&
                                                          host.find('.') == host.size() - call.domain.size() - 1));
    if (!ours)
        ret = call.url("token-api", kGeneratePath);
    // The cookie just set belongs to token-api's host, so a return to that host redirects
    // directly. Any other host of the domain gets a hop link that first starts a session there,
    // with the return address used as both target and recover.
    if (hostOf(ret) == ownHost)
        call.redirect(ret);
    else
        call.redirect(signInLink(call, user->userid, ret, ret));
}

void TokenApiService::generateToken(ServiceCall& call)
{
    // The body is read and discarded so that the next request on the connection starts after it;
    // if reading fails, the answer is already set.
    std::string body;
    if (!call.readBody(body))
        return;
    std::string cookie = call.cookie(ServiceCall::kSessionCookie);
    call.state.write([&](PlatformData& data) {
        // An empty cookie is rejected without a lookup; the session check and the token issue
        // happen under the same lock.
        const User* user = cookie.empty() ? nullptr : data.userForWebSession(cookie);
        if (!user) {
            call.error(401, "unauthorized", "no valid DIREVIDODEDE session cookie");
            return;
        }
        std::string tok = data.tokens.issue(user->userid, "kivoSSO");
        // The token is sent as a JSON string, so abc goes out as "abc" with the quotes.
        call.text(200, json(tok).dump(), "application/json");
    });
}

void TokenApiService::generateHop(ServiceCall& call)
{
    auto user = call.requireUser();
    if (!user)
        return;
    json body;
    if (!call.readJson(body))
        return;
    if (!body.is_object() || !body.contains("target") || !body["target"].is_string()) {
        call.error(400, "bad_request", "the body needs a string member \"target\"");
        return;
    }
    std::string target = expandTarget(body["target"].get<std::string>(), call.domain);
    if (target.empty()) {
        call.error(400, "bad_target", "\"target\" is not a domain-relative address like //orra/path");
        return;
    }
    // recover defaults to target and falls back to it when the given recover address cannot be
    // expanded, so a bad recover never fails the request.
    std::string recover = target;
    if (body.contains("recover") && body["recover"].is_string()) {
        recover = expandTarget(body["recover"].get<std::string>(), call.domain);
        if (recover.empty())
            recover = target;
    }
    call.json(200, {{"link", signInLink(call, user->userid, target, recover)}});
}

std::string TokenApiService::signInLink(ServiceCall& call, const std::string& userid, const std::string& target,
                                        const std::string& recover)
{
    // The hop is stored before the host is inspected, so each call adds one record whatever shape
    // the link takes.
    std::string id = call.state.write([&](PlatformData& data) { return data.hops.add(userid, target, recover); });
    std::string host = hostOf(target);
    if (host == call.domain)
        return call.url("", "/__hop/" + id);
    std::string suffix = "." + call.domain;
    if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), std::string::npos, suffix) == 0) {
        std::string label = host.substr(0, host.size() - suffix.size());
        if (label.find('.') == std::string::npos)
            return call.url(label, "/__hop/" + id);
    }
    return call.url("token-api", "/api/v1/hop/" + id);
}

bool TokenApiService::handleHopVisit(ServiceCall& call)
{
    std::string id;
    if (call.req.method != "GET" || !call.pathStartsWith("/__hop/", id))
        return false;
    std::optional<Hop> hop;
    std::string cookie;
    // A hop whose user no longer exists yields no cookie and is answered as expired; the lookup
    // and the session start share one write lock.
    call.state.write([&](PlatformData& data) {
        hop = data.hops.find(id);
        if (hop && data.users.find(hop->userid))
            cookie = data.webSessions.start(hop->userid);
    });
    if (!hop || cookie.empty()) {
        call.html(404, "<!DOCTYPE html><html><body><h1 id=\"hop-expired\">This link has expired.</h1>"
                       "<p>Ask the application for a new one.</p></body></html>");
        return true;
    }
    // The cookie is set for the host serving this request, and then the browser goes on to the
    // target.
    call.res.set_header("Set-Cookie", setCookieValue(cookie));
    call.redirect(hop->target);
    return true;
}

} // namespace devcloud
