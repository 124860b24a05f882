#pragma once

#include "tools/devcloud/PlatformState.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace devcloud {

// One request as a service handler sees it: the platform domain it was sent to, the host label, the raw
// path, and helpers for the usual answers.
class ServiceCall {
public:
    static constexpr size_t kBodyLimit = 16 * 1024 * 1024;
    static constexpr const char* kTokenHeader = "KivoCloud-Token";
    static constexpr const char* kSessionCookie = "DIREVIDODEDE";

    ServiceCall(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader,
                PlatformState& state, std::string label, std::string domain);

    const httplib::Request& req;
    httplib::Response& res;
    const httplib::ContentReader* reader;
    PlatformState& state;
    const std::string label; // first label of the host, for example "repo"
    const std::string domain; // platform domain, for example "localhost:43123"
    const std::string path; // as sent, still escaped, without the query

    // Reads the whole body (at most kBodyLimit bytes). On failure the answer is already set (413).
    bool readBody(std::string& out);
    // Parses the body as JSON; on failure sets a 400 (or 413) answer and returns false.
    bool readJson(nlohmann::json& out);
    // Reads and drops a body the handler did not read, so that the next request on the connection starts
    // where it should; a body over the limit closes the connection instead. Keeps the answer as it is.
    void drainBody();
    // Closes the connection after this answer and says so in the answer.
    void closeAfter();
    const std::string& bodyText() const { return mBody; }
    bool bodyWasRead() const { return mBodyRead; }
    // Length of a body that was streamed elsewhere instead of kept (for the request log).
    uint64_t streamedLength = 0;

    void json(int status, const nlohmann::json& body);
    void error(int status, const std::string& code, const std::string& message);
    void html(int status, const std::string& page);
    void text(int status, const std::string& body, const std::string& contentType = "text/plain; charset=utf-8");
    void redirect(const std::string& location, int status = 302);

    std::string token() const;
    std::string cookie(const std::string& name) const;
    // The user behind the token header; without one, sets a 401 answer and returns nothing. Takes the lock.
    std::optional<User> requireUser();
    // The user behind the session cookie, if any. Takes the lock.
    std::optional<User> webUser() const;

    // "https://<label>.<domain><path>", or the bare domain when label is empty.
    std::string url(const std::string& label, const std::string& path) const;
    std::string selfUrl() const;

    // Starts with prefix; on success rest holds the remainder.
    bool pathStartsWith(const std::string& prefix, std::string& rest) const;
    static std::string htmlEscape(const std::string& text);
    static std::string urlEncode(const std::string& text);

private:
    bool mBodyRead = false;
    std::string mBody;
};

// A platform service behind one host label.
class Service {
public:
    virtual ~Service() = default;
    // Answers the call and returns true, or returns false when no route matches.
    virtual bool handle(ServiceCall& call) = 0;
};

} // namespace devcloud
