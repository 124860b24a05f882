// kivo api: one authenticated request to a service host of the domain, as the client library makes it.
#include "cli/Commands.h"

#include "cli/Domain.h"
#include "cli/JsonDocument.h"
#include "cli/Failure.h"
#include "cloudapi/CloudConfig.h"
#include "helpers/JsonDepth.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"
#include "http/CurlWrapper.h"
#include "sso/TokenStorage.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>

namespace kivo {

namespace {

// "Name: value" with an HTTP token as the name and nothing that could end the line.
bool validHeader(const std::string& line)
{
    // The name is everything before the first colon; it must be non-empty and made of visible
    // ASCII without separators, e.g. "Bad Name: x" fails at the space.
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= 0x20 || c >= 0x7f ||
            std::string("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string::npos)
            return false;
    }
    // Checks the whole line, value included, so one -H cannot add a second header line or cut the
    // header short.
    for (const char c : line) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// Headers that decide where a request goes or how it is framed: with them a request for a service host could be
// routed elsewhere by a proxy or front end, or split into two.
bool isRoutingHeader(const std::string& name)
{
    // Compared case-insensitively, so "host" and "HOST" are rejected too.
    static const char* const kNames[] = {"Host",           "Forwarded",         "Via",    "Connection",
                                         "Upgrade",        "Transfer-Encoding", "TE",     "Content-Length",
                                         "Keep-Alive",     "Proxy-Connection",  "X-Host", "X-HTTP-Host-Override",
                                         "X-Original-URL", "X-Rewrite-URL"};
    for (const char* known : kNames) {
        if (QV::iequals(name, known))
            return true;
    }
    // Prefix test: any name beginning with x-forwarded- counts.
    return QV::toLower(name).rfind("x-forwarded-", 0) == 0;
}

bool hasHeader(const std::vector<std::string>& headers, const std::string& name)
{
    // A line without a colon is compared as a whole, because substr with npos takes the entire
    // string.
    for (const auto& line : headers) {
        if (QV::iequals(line.substr(0, line.find(':')), name))
            return true;
    }
    return false;
}

bool readBody(const std::string& data, std::string* body)
{
    // Data without a leading '@', the empty string included, is the body as given; "@-" reads all
    // of stdin and "@path" reads a file.
    if (data.empty() || data.front() != '@') {
        *body = data;
        return true;
    }
    const std::string source = data.substr(1);
    if (source == "-") {
        body->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        // Reaching end of input is expected, so only bad() counts as a read failure.
        return !std::cin.bad();
    }
    bool ok = false;
    *body = QV::readFileContent(source, &ok);
    return ok;
}

// Turns the raw response header text into (name, value) pairs, with leading spaces and tabs
// trimmed from the value; lines without a colon, such as the blank separator, are skipped.
std::vector<std::pair<std::string, std::string>> headerPairs(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A new status line starts the block of the final answer (after "100 Continue").
        if (line.rfind("HTTP/", 0) == 0) {
            // E.g. "HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "A: b" yields only ("A", "b").
            pairs.clear();
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto start = line.find_first_not_of(" \t", colon + 1);
        pairs.emplace_back(line.substr(0, colon), start == std::string::npos ? "" : line.substr(start));
    }
    return pairs;
}

} // namespace

// Every usage check (service, URL, method, body versus method, headers) runs before the body is
// read or the token is fetched, so a bad command line never touches stdin, files or the token
// store.
int runApi(const CommonOptions& options, const ApiRequest& request)
{
    // Host names compare without case, as the domain does.
    const std::string service = QV::toLower(request.service);
    const auto& labels = serviceLabels();
    if (std::find(labels.begin(), labels.end(), service) == labels.end()) {
        std::string known;
        for (const auto& label : labels)
            known += (known.empty() ? "" : ", ") + label;
        printError("SERVICE must be one of " + known + ": got '" + request.service + "'");
        return kExitUsage;
    }
    // An empty result means serviceUrl rejected the service or the path.
    const std::string url = serviceUrl(service, options.domain, request.path);
    if (url.empty()) {
        printError("SERVICE must be one host label (like proxy or iam) and PATH must start with a single /: got '" +
                   request.service + "' '" + request.path + "'");
        return kExitUsage;
    }
    // Without -X the method is POST when -d was given and GET otherwise; it is upper-cased, so
    // "patch" is accepted.
    const std::string method = QV::toUpper(request.method.empty() ? (request.haveData ? "POST" : "GET")
                                                                  : request.method);
    const bool takesBody = method == "POST" || method == "PUT" || method == "PATCH";
    if (!takesBody && method != "GET" && method != "HEAD" && method != "DELETE") {
        printError("unsupported method " + method + " (GET, HEAD, POST, PUT, PATCH, DELETE)");
        return kExitUsage;
    }
    if (request.haveData && !takesBody) {
        printError(method + " sends no body; use -X POST, PUT or PATCH with -d");
        return kExitUsage;
    }
    for (const auto& line : request.headers) {
        if (!validHeader(line)) {
            printError("not a header line: '" + line + "' (expected 'Name: value')");
            return kExitUsage;
        }
        const std::string name = line.substr(0, line.find(':'));
        if (QV::iequals(name, "KivoCloud-Token")) {
            printError("the token header is kivo's own; it cannot be given with -H");
            return kExitUsage;
        }
        if (isRoutingHeader(name)) {
            printError("the header " + name + " decides where the request goes; it cannot be given with -H");
            return kExitUsage;
        }
    }
    std::string body;
    // Literal data always succeeds, so a failure here always comes from an '@' source, and
    // substr(1) names that source.
    if (request.haveData && !readBody(request.data, &body)) {
        printError("cannot read the body from " + request.data.substr(1));
        return kExitFailure;
    }

    std::optional<std::string> token = SSO::TokenStorage(options.domain).GetToken();
    if (!token || token->empty()) {
        printError("not signed in to " + options.domain + ": no token stored (sign in with: kivo login)");
        return kExitNotSignedIn;
    }

    // The client's own request: token header and time-out; the URL as given, placeholders left alone.
    const KivoCloudAPI::CloudConfig config(options.domain, *token);
    const auto curl = config.make_curlwrapper(url);
    curl->setUrl(url);
    for (const auto& line : request.headers)
        curl->appendHeader(line);
    // JSON is assumed only when the body parses as JSON and no Content-Type was given with -H.
    if (takesBody && !hasHeader(request.headers, "Content-Type") && !QV::parseOutsideJson(body).is_discarded())
        curl->appendHeader("Content-Type: application/json");

    if (method == "GET")
        curl->get();
    else if (method == "HEAD")
        curl->head();
    else if (method == "DELETE")
        curl->del();
    else if (method == "POST")
        curl->post(body);
    else if (method == "PUT")
        curl->put(body);
    else
        curl->patch(body);

    // A non-empty text means the transfer itself failed; HTTP error statuses are handled after the
    // body has been printed.
    const std::string failure = transferFailure(*curl);
    if (!failure.empty()) {
        printError(failure);
        return kExitFailure;
    }

    const long status = curl->httpCode();
    // Too deep to print as JSON: shown as text.
    const auto parsedBody = QV::parseOutsideJson(curl->body());
    // JSON mode prints the status, the headers as [name, value] arrays and the body either as
    // parsed JSON or as a string.
    if (options.json) {
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : headerPairs(curl->header()))
            headers.push_back({name, value});
        printDocument({{"status", status},
                       {"headers", headers},
                       {"body", parsedBody.is_discarded() ? nlohmann::json(curl->body()) : parsedBody}});
    } else {
        // With -i the raw header block, including every status line, is printed with the CRs
        // stripped.
        if (request.include) {
            std::istringstream lines(curl->header());
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                printLine(line);
            }
        }
        // An empty body goes to printBody even if it parsed.
        if (!parsedBody.is_discarded() && !curl->body().empty())
            printJson(parsedBody);
        else
            printBody(curl->body());
        // On a terminal the prompt (or an error line) must not follow the body on its last line.
        if (stdoutIsTerminal() && !curl->body().empty() && curl->body().back() != '\n' && parsedBody.is_discarded())
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    // The response is printed first, then the error; 401 maps to the not-signed-in exit code so
    // that callers can prompt for a login.
    if (status >= 400) {
        printError(requestFailure(*curl));
        return status == 401 ? kExitNotSignedIn : kExitFailure;
    }
    return kExitOk;
}

} // namespace kivo
