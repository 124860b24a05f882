// kivo doctor: pass / warn / fail checks of everything a sign-in depends on.
#include "cli/Commands.h"

#include "cli/Domain.h"
#include "cli/JsonDocument.h"
#include "cli/Failure.h"
#include "cli/Status.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/ServiceAvailability.h"
#include "helpers/JsonDepth.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "http/CurlWrapper.h"
#include "http/HttpRequest.h"
#include "http/TransferFailure.h"
#include "http/Trust.h"
#include "sso/TokenStorage.h"

#include <curl/curl.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <sstream>
#include <strings.h>

namespace kivo {

namespace {

// Ordered by severity, so std::max over checks gives the worst.
enum class Level { Pass = 0, Warn = 1, Fail = 2 };

const char* levelName(Level level)
{
    return level == Level::Pass ? "pass" : level == Level::Warn ? "warn" : "fail";
}

// A check's extra fields become the JSON entry, and name, result and detail are written over them.
struct Check {
    explicit Check(std::string checkName) : name(std::move(checkName)) {}
    std::string name;
    Level level = Level::Pass;
    std::string detail;
    nlohmann::json extra = nlohmann::json::object();
};

std::string octal(mode_t mode)
{
    // Keeps permission, set-id and sticky bits as four octal digits: a regular file with mode
    // 0100600 gives "0600".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string ownerName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    // Falls back to the number when the user database has no entry, for example "uid 1001".
    return entry ? entry->pw_name : "uid " + std::to_string(uid);
}

Check machineIdentifier()
{
    Check check("machine identifier");
    // The identifier keys the token scrambling: its value is never shown.
    if (QV::machineID().empty()) {
        check.level = Level::Fail;
        check.detail = "missing (/etc/machine-id, /var/lib/dbus/machine-id): tokens cannot be stored";
    } else {
        check.detail = "present";
    }
    return check;
}

// `privateFolder`: holds tokens or settings, so only its owner should read it.
Check folder(const std::string& path, bool privateFolder)
{
    // The order decides the result. A missing folder warns. Otherwise: not a folder fails, another
    // owner fails, any group or other write bit (022) fails, and only a private folder warns on
    // any group or other bit. For example, 0755 warns for a private folder and passes otherwise;
    // 0775 always fails. lstat does not follow a symbolic link, so a link fails as "not a folder".
    Check check("folder " + path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        check.level = Level::Warn;
        check.detail = "missing (created at the first sign-in)";
        return check;
    }
    check.extra = {{"owner", ownerName(st.st_uid)}, {"mode", octal(st.st_mode)}};
    check.detail = "owner " + ownerName(st.st_uid) + ", mode " + octal(st.st_mode);
    if (!S_ISDIR(st.st_mode)) {
        check.level = Level::Fail;
        check.detail = S_ISLNK(st.st_mode) ? "a symbolic link, not a folder" : "not a folder";
    } else if (st.st_uid != ::getuid()) {
        check.level = Level::Fail;
        check.detail += ": owned by another user";
    } else if (st.st_mode & 022) {
        check.level = Level::Fail;
        check.detail += ": others may change it";
    } else if (privateFolder && (st.st_mode & 077)) {
        check.level = Level::Warn;
        check.detail += ": others may read it (chmod 700 " + path + ")";
    }
    return check;
}

Check tokenFile(const std::string& path)
{
    // Stricter than a folder: any group or other permission bit fails, because the file holds the
    // token itself.
    Check check("token file");
    check.extra = {{"path", path}};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        check.level = Level::Warn;
        check.detail = path + ": missing (not signed in yet)";
        return check;
    }
    check.extra["mode"] = octal(st.st_mode);
    if (!S_ISREG(st.st_mode)) {
        check.level = Level::Fail;
        check.detail = path + (S_ISLNK(st.st_mode) ? ": a symbolic link" : ": not a regular file");
        return check;
    }
    if (st.st_uid != ::getuid()) {
        check.level = Level::Fail;
        check.detail = path + ": owned by " + ownerName(st.st_uid);
        return check;
    }
    if (st.st_mode & 077) {
        check.level = Level::Fail;
        check.detail = path + ": mode " + octal(st.st_mode) + ", other users may read the token (chmod 600 " + path +
                       ")";
        return check;
    }
    bool ok = false;
    const std::string text = QV::readFileContent(path, &ok);
    const auto doc = QV::parseOutsideJson(text);
    if (!ok || doc.is_discarded()) {
        check.level = Level::Fail;
        check.detail = path + ": not readable JSON";
        return check;
    }
    // A token counts only as a non-empty string under "token" in a JSON object.
    const bool hasToken = doc.is_object() && doc.contains("token") && doc["token"].is_string() &&
                          !doc["token"].get_ref<const std::string&>().empty();
    check.extra["tokenStored"] = hasToken;
    check.detail = path + ": regular file, mode " + octal(st.st_mode) + (hasToken ? ", holds a token" : ", no token");
    if (!hasToken)
        check.level = Level::Warn;
    return check;
}

// Proxy URLs may carry credentials.
std::string withoutCredentials(const std::string& url)
{
    const auto scheme = url.find("://");
    const auto at = url.rfind('@');
    if (at == std::string::npos)
        return url;
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    return at > start ? url.substr(0, start) + "***@" + url.substr(at + 1) : url;
}

Check caBundle()
{
    Check check("CA bundle");
    const std::string bundle = KivoHttp::caBundleFromEnvironment();
    std::string unreadable;
    // A variable that is set but names no existing file is reported as ignored.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value && !QV::fileExists(value))
            unreadable += std::string(unreadable.empty() ? "" : ", ") + name + "=" + value;
    }
    check.detail = bundle.empty() ? "system store" : bundle + " trusted besides the system store";
    check.extra = {{"bundle", bundle.empty() ? nlohmann::json(nullptr) : nlohmann::json(bundle)}};
    if (!unreadable.empty()) {
        check.level = Level::Warn;
        check.detail += "; ignored, no readable file: " + unreadable;
    }
    return check;
}

Check proxySettings(const std::string& domain)
{
    Check check("proxy");
    std::string proxy;
    // The first set variable in this order wins, lower case before upper case.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            proxy = std::string(name) + "=" + withoutCredentials(value);
            break;
        }
    }
    std::string noProxy;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            noProxy = std::string(name) + "=" + value;
            break;
        }
    }
    check.detail = proxy.empty() ? "none (direct connections)" : proxy;
    if (!noProxy.empty())
        check.detail += "; " + noProxy;
    check.extra = {{"proxy", proxy.empty() ? nlohmann::json(nullptr) : nlohmann::json(proxy)},
                   {"noProxy", noProxy.empty() ? nlohmann::json(nullptr) : nlohmann::json(noProxy)}};
    (void)domain;
    return check;
}

// Name resolution, TCP connection and TLS handshake of one service host, with the same trust as every request.
Check serviceHost(const std::string& label, const std::string& domain)
{
    const std::string host = label + "." + domain;
    Check check("host " + host);
    KivoHttp::HttpRequest probe;
    probe.method = "CONNECT";
    probe.url = "https://" + host + "/";
    probe.timeoutMs = KivoCloudAPI::kRequestTimeoutMs;
    const KivoHttp::HttpResult result = KivoHttp::perform(probe);
    const CURLcode code = static_cast<CURLcode>(result.curlCode);
    // Nothing about the host can be judged when libcurl could not start.
    if (code == CURLE_FAILED_INIT) {
        check.level = Level::Fail;
        check.detail = "libcurl failed to start";
        return check;
    }

    // libcurl reports cumulative microseconds from the start. For example, 12000, 30000 and 75000
    // give 12 ms to resolve, 18 ms to connect and 45 ms for TLS.
    const curl_off_t lookup = result.resolvedUs, connect = result.connectedUs, handshake = result.handshakeUs;
    auto ms = [](curl_off_t us) { return static_cast<long>(std::lround(static_cast<double>(us) / 1000.0)); };
    // Each step's own time, not the running total libcurl reports.
    const long resolveMs = ms(lookup), connectMs = ms(connect - lookup), tlsMs = ms(handshake - connect);

    const std::string& expiry = result.certificateExpiry;
    std::string expiryUtc;
    long daysLeft = 0;
    if (!expiry.empty()) {
        // curl_getdate returns -1 for text it cannot read; then the raw text is shown and daysLeft
        // stays 0. Integer division truncates, so 13.9 days left shows 13, and an expired
        // certificate gives a negative count.
        const time_t when = curl_getdate(expiry.c_str(), nullptr);
        if (when > 0)
            daysLeft = static_cast<long>((when - std::time(nullptr)) / 86400);
        expiryUtc = when > 0 ? utcTime(when) : expiry;
    }

    // libcurl keeps no step times when the handshake fails; what failed still tells which steps worked.
    const bool tlsStage = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
                          code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_CERTPROBLEM;
    // A refused connection means the name did resolve; a TLS-stage error means both resolve and
    // connect worked.
    const bool resolved = code == CURLE_OK || tlsStage || code == CURLE_COULDNT_CONNECT;
    const bool connected = code == CURLE_OK || tlsStage;
    // The time is null when the step did not complete or libcurl recorded no time for it.
    auto step = [](bool ok, bool known, long stepMs) {
        return nlohmann::json{{"ok", ok}, {"ms", known ? nlohmann::json(stepMs) : nlohmann::json(nullptr)}};
    };
    check.extra = {{"host", host},
                   {"resolve", step(resolved, resolved && lookup > 0, resolveMs)},
                   {"connect", step(connected, connected && connect > 0, connectMs)},
                   {"tls", step(code == CURLE_OK, code == CURLE_OK, tlsMs)},
                   {"certificateExpires", expiry.empty() ? nlohmann::json(nullptr) : nlohmann::json(expiryUtc)},
                   {"daysLeft", expiry.empty() ? nlohmann::json(nullptr) : nlohmann::json(daysLeft)}};

    if (code != CURLE_OK) {
        check.level = Level::Fail;
        // The failure text every other command gives; the detail leaves out the host that the check names.
        const std::string error = transferFailureText(probe, result);
        const std::string prefix = "Cannot reach " + host + ": ";
        // Drops the "Cannot reach HOST: " prefix when present, because the check's name already
        // names the host.
        check.detail = error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
        if (connected)
            check.detail += " (name resolved, connected)";
        else if (resolved)
            check.detail += " (name resolved)";
        check.extra["error"] = error;
    } else {
        check.detail = "resolved " + std::to_string(resolveMs) + " ms, connected " + std::to_string(connectMs) +
                       " ms, TLS " + std::to_string(tlsMs) + " ms";
        if (!expiry.empty()) {
            check.detail += "; certificate valid until " + expiry + " (" + std::to_string(daysLeft) + " days)";
            // Under 14 days warns, an expired certificate included.
            if (daysLeft < 14)
                check.level = Level::Warn;
        }
    }
    return check;
}

Check clockSkew(const std::shared_ptr<CurlWrapper>& probe, std::time_t sentAt)
{
    Check check("clock");
    std::string date;
    // Keeps the last Date line of the received headers; "date:" is matched in any case.
    if (probe->curlCode() == 0) {
        std::istringstream lines(probe->header());
        for (std::string line; std::getline(lines, line);) {
            if (line.size() > 5 && strncasecmp(line.c_str(), "date:", 5) == 0)
                date = line.substr(5);
        }
    }
    const time_t server = date.empty() ? -1 : curl_getdate(date.c_str(), nullptr);
    if (server <= 0) {
        check.level = Level::Warn;
        check.detail = "no server time to compare with (" +
                       (probe->curlCode() ? transferFailure(*probe) : std::string("no Date header")) + ")";
        return check;
    }
    // The Date header has whole seconds: compare with the middle of the round trip.
    const double local = (static_cast<double>(sentAt) + static_cast<double>(std::time(nullptr))) / 2.0;
    const long skew = std::lround(local - static_cast<double>(server));
    check.extra = {{"skewSeconds", skew}};
    check.detail = skew == 0
                       ? "in step with the server"
                       : std::to_string(std::labs(skew)) + " s " + (skew > 0 ? "ahead of" : "behind") + " the server";
    // Only a skew over one minute warns; a smaller skew passes.
    if (std::labs(skew) > 60) {
        check.level = Level::Warn;
        check.detail += " (more than 60 s: sign-in cookies and tokens may be refused)";
    }
    return check;
}

// No stored token only warns; a token the platform refuses fails.
Check sessionValidity(const std::string& domain)
{
    Check check("session");
    std::optional<std::string> token = SSO::TokenStorage(domain).GetToken();
    if (!token || token->empty()) {
        check.level = Level::Warn;
        check.detail = "not signed in to " + domain;
        return check;
    }
    const SessionCheck session = checkSession(domain, *token);
    check.extra = {{"status", session.status}};
    if (session.valid) {
        check.detail = "valid, signed in as " + session.info.login;
        check.extra["login"] = session.info.login;
    } else {
        check.level = Level::Fail;
        // A 401 gets a hint to sign in again; any other failure shows the session check's own
        // text.
        check.detail = session.status == 401 ? "not valid any more (sign in again: kivo login)" : session.failure;
    }
    return check;
}

} // namespace

// Local checks run first, in a fixed order, then the network checks, but only when the domain is
// accepted. The worst level decides the exit code.
int runDoctor(const CommonOptions& options)
{
    const std::string& domain = options.domain;
    std::vector<Check> checks;
    checks.push_back(machineIdentifier());
    // Looked at before anything creates them.
    const std::string data = QV::appDataDir();
    checks.push_back(folder(data, false));
    checks.push_back(folder(QV::pathJoin(data, "Kivo"), false));
    // These two hold tokens or settings, so group or other read access there warns.
    checks.push_back(folder(QV::pathJoin({data, "Kivo", "SSO"}), true));
    checks.push_back(folder(QV::pathJoin({data, "Kivo", "kivoSSO.app"}), true));
    checks.push_back(tokenFile(SSO::TokenStorage::FilePathForDomain(domain)));
    checks.push_back(caBundle());
    checks.push_back(proxySettings(domain));

    // A domain the deployment does not know is not contacted at all: the session check would hand it the token.
    Check known("domain");
    known.detail = domain + ": a domain of this deployment";
    // The refusal is also printed as an error, besides being the check's detail.
    if (const std::string refusal = tokenRefusal(domain); !refusal.empty()) {
        known.level = Level::Fail;
        known.detail = refusal;
        printError(refusal);
    }
    checks.push_back(known);

    if (known.level == Level::Pass) {
        // The network checks run side by side.
        std::vector<std::future<Check>> hosts;
        for (const auto& label : serviceLabels())
            hosts.push_back(std::async(std::launch::async, serviceHost, label, domain));
        // Taken just before the probe starts; clockSkew compares the server's time with the middle
        // of the round trip.
        const std::time_t sentAt = std::time(nullptr);
        // Captures domain by reference; every future is waited for below, before runDoctor
        // returns.
        auto probe = std::async(std::launch::async, [&] { return KivoCloudAPI::ProbeService(domain); });
        auto session = std::async(std::launch::async, sessionValidity, domain);
        for (auto& host : hosts)
            checks.push_back(host.get());
        // get() waits for the probe; clockSkew then reads its headers.
        checks.push_back(clockSkew(probe.get(), sentAt));
        checks.push_back(session.get());
    }

    Level worst = Level::Pass;
    for (const auto& check : checks)
        worst = std::max(worst, check.level);

    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& check : checks) {
            nlohmann::json entry = check.extra;
            entry["name"] = check.name;
            entry["result"] = levelName(check.level);
            entry["detail"] = check.detail;
            list.push_back(entry);
        }
        // Each check keeps its extra fields, next to its name, result and detail.
        printDocument({{"domain", domain}, {"worst", levelName(worst)}, {"checks", list}});
    } else {
        std::vector<std::vector<std::string>> rows{{"RESULT", "CHECK", "DETAIL"}};
        for (const auto& check : checks) {
            const Tone tone = check.level == Level::Pass   ? Tone::Good
                              : check.level == Level::Warn ? Tone::Warn
                                                           : Tone::Bad;
            // Only the result word is coloured, by level.
            rows.push_back({paint(levelName(check.level), tone), check.name, check.detail});
        }
        printTable(rows);
    }
    // Warnings are worth reading but break nothing.
    return worst == Level::Fail ? kExitFailure : kExitOk;
}

} // namespace kivo
