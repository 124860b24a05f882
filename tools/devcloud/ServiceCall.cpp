/*
 * Wraps one HTTP request and its response for a platform host. The path without its query, the
 * host label and the domain are fixed at construction. The body is read at most once, capped at
 * kBodyLimit and cached for readBody, readJson and drainBody. Response helpers set status and
 * content, error gives the shared JSON error shape, and requireUser and webUser find the user by
 * token header or session cookie under the platform lock.
 */
#include "tools/devcloud/ServiceCall.h"

#include "tools/devcloud/PlatformText.h"
#include "tools/devcloud/TlsHttpServer.h"

#include <cctype>

namespace devcloud {

ServiceCall::ServiceCall(const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader* contentReader, PlatformState& platform, std::string hostLabel,
                         std::string platformDomain)
    : req(request)
    , res(response)
    , reader(contentReader)
    , state(platform)
    , label(std::move(hostLabel))
    , domain(std::move(platformDomain))
    , path(request.target.substr(0, request.target.find('?')))
{
}

bool ServiceCall::readBody(std::string& out)
{
    // The body is cached, so later calls get the same bytes without reading the stream again.
    if (mBodyRead) {
        out = mBody;
        return true;
    }
    mBodyRead = true;
    bool tooLarge = false;
    if (reader) {
        // Returning false stops the reader. tooLarge tells an over-limit body apart from a failed
        // read.
        bool ok = (*reader)([&](const char* data, size_t len) {
            if (mBody.size() + len > kBodyLimit) {
                tooLarge = true;
                return false;
            }
            mBody.append(data, len);
            return true;
        });
        if (!ok && !tooLarge) {
            error(400, "bad_request", "could not read the request body");
            // The rest of the body is unread, so the connection is closed after this answer
            // instead of being reused.
            closeAfter();
            return false;
        }
    } else {
        mBody = req.body;
        // A body that has already been buffered is checked against the limit after the fact.
        tooLarge = mBody.size() > kBodyLimit;
    }
    if (tooLarge) {
        error(413, "payload_too_large", "request body over " + std::to_string(kBodyLimit) + " bytes");
        closeAfter();
        return false;
    }
    out = mBody;
    return true;
}

void ServiceCall::drainBody()
{
    // Nothing happens when the body was already read, when there is no reader, or when
    // streamedLength is positive. Otherwise the unread body is consumed so the connection can
    // carry the next request.
    if (mBodyRead || !reader || streamedLength > 0)
        return;
    mBodyRead = true;
    bool tooLarge = false;
    bool ok = (*reader)([&](const char* data, size_t len) {
        if (mBody.size() + len > kBodyLimit) {
            tooLarge = true;
            return false;
        }
        mBody.append(data, len);
        return true;
    });
    // A failed or over-limit drain closes the connection, since its byte stream is no longer in a
    // known state.
    if (!ok || tooLarge)
        closeAfter();
}

void ServiceCall::closeAfter()
{
    res.set_header("Connection", "close");
    // The server's current connection, when there is one, is also marked to close.
    if (auto* conn = TlsHttpServer::currentConnection())
        conn->closeAfterResponse = true;
}

bool ServiceCall::readJson(nlohmann::json& out)
{
    std::string body;
    if (!readBody(body))
        return false;
    // Parsing without exceptions returns a discarded value on bad input, which becomes a 400.
    out = nlohmann::json::parse(body, nullptr, false);
    if (out.is_discarded()) {
        error(400, "malformed_json", "the request body is not valid JSON");
        return false;
    }
    return true;
}

void ServiceCall::json(int status, const nlohmann::json& body)
{
    res.status = status;
    // The error handler is "replace", so invalid UTF-8 in a string does not throw while the
    // response is written.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void ServiceCall::error(int status, const std::string& code, const std::string& message)
{
    json(status, {{"error", code}, {"message", message}, {"status", status}});
}

void ServiceCall::html(int status, const std::string& page)
{
    res.status = status;
    res.set_content(page, "text/html; charset=utf-8");
}

void ServiceCall::text(int status, const std::string& body, const std::string& contentType)
{
    res.status = status;
    res.set_content(body, contentType.c_str());
}

void ServiceCall::redirect(const std::string& location, int status)
{
    res.status = status;
    res.set_header("Location", location);
    res.set_content("", "text/plain");
}

std::string ServiceCall::token() const
{
    return req.get_header_value(kTokenHeader);
}

std::string ServiceCall::cookie(const std::string& name) const
{
    // Every Cookie header is searched in order and items are split on ';' with leading spaces
    // trimmed. The first exact name match wins, and its value is returned as is.
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        std::string header = req.get_header_value("Cookie", i);
        size_t pos = 0;
        while (pos < header.size()) {
            size_t end = header.find(';', pos);
            std::string item = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            size_t first = item.find_first_not_of(' ');
            if (first != std::string::npos)
                item = item.substr(first);
            size_t eq = item.find('=');
            if (eq != std::string::npos && item.substr(0, eq) == name)
                return item.substr(eq + 1);
            if (end == std::string::npos)
                break;
            pos = end + 1;
        }
    }
    return {};
}

std::optional<User> ServiceCall::requireUser()
{
    std::string tok = token();
    std::optional<User> user;
    // The lookup runs under the write lock. The user is copied out so it stays valid after the
    // lock is released.
    if (!tok.empty())
        user = state.write([&](PlatformData& data) -> std::optional<User> {
            const User* u = data.userForToken(tok);
            return u ? std::optional<User>(*u) : std::nullopt;
        });
    // Sets the 401 answer itself, so callers just return when the result is empty.
    if (!user)
        error(401, "unauthorized",
              tok.empty() ? "missing KivoCloud-Token header" : "the KivoCloud-Token is not valid (signed out?)");
    return user;
}

std::optional<User> ServiceCall::webUser() const
{
    std::string c = cookie(kSessionCookie);
    // No error is set here, unlike requireUser; an empty result just means no signed-in web user.
    if (c.empty())
        return std::nullopt;
    return state.read([&](const PlatformData& data) -> std::optional<User> {
        const User* u = data.userForWebSession(c);
        return u ? std::optional<User>(*u) : std::nullopt;
    });
}

std::string ServiceCall::url(const std::string& hostLabel, const std::string& urlPath) const
{
    return "https://" + (hostLabel.empty() ? "" : hostLabel + ".") + domain + urlPath;
}

std::string ServiceCall::selfUrl() const
{
    // Uses the raw target, so the query string is kept.
    return url(label, req.target);
}

bool ServiceCall::pathStartsWith(const std::string& prefix, std::string& rest) const
{
    // A prefix longer than the path fails the compare.
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    rest = path.substr(prefix.size());
    return true;
}

std::string ServiceCall::htmlEscape(const std::string& text)
{
    // Replaces the five characters that are special in HTML text and attribute values.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string ServiceCall::urlEncode(const std::string& text)
{
    return escapeSegment(text);
}

} // namespace devcloud
