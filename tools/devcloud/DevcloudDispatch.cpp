// Routing of every request: the host names the domain and the service, the control host checks its caller, an
// override may answer in the service's place, and each platform request goes into the request log.
#include "tools/devcloud/DevcloudServer.h"

#include "tools/devcloud/Clock.h"
#include "tools/devcloud/TokenApiService.h"
#include "tools/devcloud/WebPages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

using nlohmann::json;

namespace devcloud {
namespace {

// Logged request bodies are cut to 1 MiB (1,048,576 bytes); bodyLength still records the full
// size.
constexpr size_t kLoggedBodyLimit = 1024 * 1024;

// The answer's Date header (RFC 9110 form), which clients use to judge their clock.
std::string httpDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The names are fixed English, as the HTTP date format requires, not locale-dependent strftime
    // output.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// Compares without an early exit, so the time taken tells nothing about the secret.
bool sameSecret(const std::string& given, const std::string& secret)
{
    // A length mismatch sets diff at the start, but the loop still runs over the whole given text
    // and indexes the secret modulo its size.
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
    return diff == 0 && !secret.empty();
}

} // namespace

bool DevcloudServer::parseHost(const std::string& hostHeader, std::string& tenantName, std::string& label,
                               bool& control) const
{
    control = false;
    std::string host = hostHeader;
    // A port after the last colon is dropped unless the host is a bracketed IPv6 address; for
    // example, "Color.Acme.localhost:8443" becomes "color.acme.localhost".
    size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']') == std::string::npos)
        host = host.substr(0, colon);
    std::transform(host.begin(), host.end(), host.begin(), ::tolower);
    // Bare loopback names map to the default tenant with no service label.
    if (host == "localhost" || host == "127.0.0.1") {
        tenantName.clear();
        label.clear();
        return true;
    }
    const std::string suffix = ".localhost";
    if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string prefix = host.substr(0, host.size() - suffix.size());
    size_t dot = prefix.find('.');
    // A single label before .localhost is tried in this order: the control host, a tenant's bare
    // domain, then a service on the default tenant.
    if (dot == std::string::npos) {
        if (prefix == "control") {
            control = true;
            return true;
        }
        if (mTenants.count(prefix)) {
            tenantName = prefix;
            label.clear();
            return true;
        }
        tenantName.clear();
        label = prefix;
    } else {
        // Two or more labels split at the first dot; for example, color.acme.localhost gives label
        // color and tenant acme, and that tenant must exist.
        label = prefix.substr(0, dot);
        tenantName = prefix.substr(dot + 1);
        if (!mTenants.count(tenantName) || tenantName.empty())
            return false;
    }
    // Service labels must appear in hostLabels; the loopback, control and bare-tenant hosts
    // returned earlier skip this check.
    return std::find(hostLabels().begin(), hostLabels().end(), label) != hostLabels().end();
}

void DevcloudServer::dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader)
{
    res.set_header("Date", httpDate());
    std::string tenantName, label;
    bool control = false;
    std::string hostHeader = req.get_header_value("Host");
    if (!parseHost(hostHeader, tenantName, label, control)) {
        // Unknown hosts are answered on the default tenant's state, and the body is drained before
        // the 404.
        ServiceCall call(req, res, reader, *mTenants.at(""), "", domainOf(""));
        call.drainBody();
        call.error(404, "unknown_host", "no platform host " + hostHeader);
        return;
    }
    PlatformState& state = *mTenants.at(tenantName);
    // Control calls get no sequence number and never reach logCall.
    if (control) {
        ServiceCall call(req, res, reader, state, "control", domainOf(""));
        dispatchControl(call);
        return;
    }

    uint64_t seq = mLog.nextSequence();
    ServiceCall call(req, res, reader, state, label, domainOf(tenantName));
    if (mOptions.verbose)
        std::cerr << "devcloud: " << req.method << " https://" << hostHeader << req.target << std::endl;

    int overrideId = 0;
    // take receives the domain and the tenant name ("default" for the bare tenant), plus the
    // label, method, path and full target to match on.
    std::optional<Override> ov = mOverrides.take(call.domain, tenantName.empty() ? "default" : tenantName, label,
                                                 req.method, call.path, req.target);
    if (ov) {
        overrideId = ov->id;
        if (ov->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ov->delayMs));
        // A drop is logged as dropped, with status 0, before the connection is cut.
        if (ov->drop) {
            logCall(seq, call, tenantName, true, overrideId);
            TlsHttpServer::dropCurrentConnection();
            return;
        }
        // An override with only a delay or headers falls through to the real service; one with a
        // status or body answers in its place after reading the request body.
        if (ov->status != 0 || ov->body) {
            std::string ignored;
            // A failed body read is logged without the override's answer being set.
            if (reader && !call.readBody(ignored)) {
                logCall(seq, call, tenantName, false, overrideId);
                return;
            }
            res.status = ov->status != 0 ? ov->status : 200;
            res.set_content(ov->body.value_or(""), ov->contentType.c_str());
            for (const auto& [name, value] : ov->headers.items())
                res.set_header(name, value.get<std::string>());
            logCall(seq, call, tenantName, false, overrideId);
            return;
        }
    }

    bool handled = false;
    try {
        // Hop visits and swagger pages are tried first on every host, then the CA download on the
        // bare domain, then the update feed, the label's service and finally the shared pages.
        if (TokenApiService::handleHopVisit(call) || WebPages::swagger(call)) {
            handled = true;
        } else if (label.empty() && call.path == "/ca.pem" && req.method == "GET") {
            call.text(200, readText(mTls.caCert), "application/x-pem-file");
            handled = true;
        } else if (label == "updates") {
            handled = mFeed.handle(call);
        } else {
            auto service = mServices.find(label);
            if (service != mServices.end())
                handled = service->second->handle(call);
            if (!handled)
                handled = mPages->handle(call);
        }
        if (!handled) {
            std::string ignored;
            // When there is a streamed body, the 404 is sent only after that body is read
            // successfully.
            if (!reader || call.readBody(ignored))
                call.error(404, "not_found",
                           "no route " + req.method + " " + call.path + " on host " +
                               (label.empty() ? "(bare domain)" : label));
        }
    } catch (const nlohmann::json::exception& e) {
        // JSON type or parse errors become 400; any other exception becomes 500.
        call.error(400, "bad_request", std::string("unexpected JSON: ") + e.what());
    } catch (const std::exception& e) {
        call.error(500, "internal", e.what());
    }

    // Any body the handler left unread is drained before logging.
    call.drainBody();
    // Pages can be asked to carry the cloud error header, as the platform does after a session problem.
    if (req.has_param("kccError"))
        res.set_header("kivocloud-api-code", req.get_param_value("kccError"));
    // The override's headers are also set on the real service's answer.
    if (ov)
        for (const auto& [name, value] : ov->headers.items())
            res.set_header(name, value.get<std::string>());
    logCall(seq, call, tenantName, false, overrideId);
}

// The control host: loopback clients that know the secret only.
void DevcloudServer::dispatchControl(ServiceCall& call)
{
    auto* conn = TlsHttpServer::currentConnection();
    std::string peer = conn ? conn->peerAddress : call.req.remote_addr;
    if (peer.rfind("127.", 0) != 0 && peer != "::1" && peer != "::ffff:127.0.0.1") {
        call.error(403, "forbidden", "the control host answers loopback clients only");
        return;
    }
    // Loopback alone is not enough: every local user can reach it.
    if (!sameSecret(call.req.get_header_value("Authorization"), "Bearer " + mControlSecret)) {
        call.drainBody();
        call.error(401, "unauthorized",
                   "the control host needs \"Authorization: Bearer <secret>\" (see " + controlSecretFile() + ")");
        return;
    }
    try {
        if (!mControl->handle(call))
            call.error(404, "not_found", "no control route " + call.req.method + " " + call.path);
        call.drainBody();
    } catch (const std::exception& e) {
        // Any exception from a control route, not only JSON errors, is answered with 400.
        call.error(400, "bad_request", e.what());
    }
}

void DevcloudServer::logCall(uint64_t seq, const ServiceCall& call, const std::string& tenantName, bool dropped,
                             int overrideId)
{
    json entry;
    entry["seq"] = seq;
    entry["time"] = Clock::now();
    entry["domain"] = call.domain;
    entry["domainName"] = tenantName.empty() ? "default" : tenantName;
    entry["host"] = call.req.get_header_value("Host");
    entry["label"] = call.label;
    entry["method"] = call.req.method;
    entry["target"] = call.req.target;
    entry["path"] = call.path;
    std::string requestLine;
    json headerLines, headers;
    auto* conn = TlsHttpServer::currentConnection();
    // splitHead splits the connection's raw request head into the request line and header lists;
    // with no connection the head is empty.
    RequestLog::splitHead(conn ? conn->rawHead : "", requestLine, headerLines, headers);
    entry["connection"] = conn ? conn->serial : 0;
    entry["requestLine"] = requestLine;
    entry["headerLines"] = headerLines;
    entry["headers"] = headers;
    if (call.bodyWasRead()) {
        const std::string& body = call.bodyText();
        entry["bodyLength"] = body.size();
        entry["body"] = body.size() > kLoggedBodyLimit ? body.substr(0, kLoggedBodyLimit) : body;
        entry["bodyTruncated"] = body.size() > kLoggedBodyLimit;
    } else {
        // When the body was streamed rather than read, only its length is known, so any nonzero
        // length counts as truncated.
        entry["bodyLength"] = call.streamedLength;
        entry["body"] = "";
        entry["bodyTruncated"] = call.streamedLength > 0;
    }
    entry["status"] = dropped ? 0 : call.res.status;
    entry["dropped"] = dropped;
    if (overrideId)
        entry["override"] = overrideId;
    // Bodies are bytes; keep them loggable even when they are not UTF-8.
    entry = json::parse(entry.dump(-1, ' ', false, json::error_handler_t::replace));
    mLog.add(std::move(entry));
}

} // namespace devcloud
