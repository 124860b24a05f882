/*
 * Gathers the state of one domain into a StatusReport: the stored token, the server probe and the
 * current session, plus the user's organization and Orra sites when signed in. It then prints the
 * report as aligned fields or as JSON. gatherStatus() runs probeStatus() for the probe and session
 * together and converts the session answer with readSession(). It fetches user details only when
 * signedIn() holds. Failures are kept as text; printStatus() writes them to standard error first,
 * and exitCode() maps the outcome to an exit code.
 */
#include "cli/Status.h"

#include "app/StatusProbe.h"
#include "cli/Failure.h"
#include "cli/JsonDocument.h"
#include "cloudapi/Factory.h"
#include "http/CurlWrapper.h"
#include "http/TransferFailure.h"
#include "sso/TokenStorage.h"

namespace kivo {

SessionCheck readSession(const KivoCloudAPI::APIRet<KivoCloudAPI::SessionInfo>& result)
{
    SessionCheck check;
    check.status = result.httpCode;
    // An answer that succeeded but whose body could not be read still counts as invalid.
    check.valid = result.ok() && !result.exception;
    check.info = result.value;
    if (check.valid) {
        check.sessionId = sessionIdOf(result);
    } else if (result.curl) {
        check.failure = result.exception
                            ? hostOfUrl(result.curl->url()) + " sent an unreadable session: " + result.exception->what()
                            : requestFailure(*result.curl);
    }
    return check;
}

SessionCheck checkSession(const std::string& domain, const std::string& token)
{
    return readSession(KivoCloudAPI::Factory(domain, token).Proxy()->CurrentSessionInfo());
}

StatusReport gatherStatus(const std::string& domain)
{
    StatusReport report;
    report.domain = domain;
    report.tokenFile = SSO::TokenStorage::FilePathForDomain(domain);
    std::optional<std::string> token = SSO::TokenStorage(domain).GetToken();
    // An empty stored token counts as no token.
    if (token && token->empty())
        token.reset();
    report.tokenStored = token.has_value();

    // The window's questions, asked the same way: the probe and the session at once, then the details.
    const StatusProbe probe = probeStatus(domain, token);
    const auto& answer = probe.probe;
    report.available = probe.available();
    report.probeStatus = answer->httpCode();
    report.server = probe.server();
    // Trailing CR and space bytes are trimmed from the server value; for example, "abc \r" becomes
    // "abc".
    while (!report.server.empty() && (report.server.back() == '\r' || report.server.back() == ' '))
        report.server.pop_back();
    if (!report.available)
        report.probeFailure = requestFailure(*answer);
    if (probe.session)
        report.session = readSession(*probe.session);

    // User details are fetched only for a valid session. The user and the sites are each kept, or
    // have their failure recorded, on their own, so one can fail while the other still shows.
    if (report.signedIn()) {
        const UserDetails details = fetchUserDetails(domain, *token);
        if (details.hasUser())
            report.user = details.user.value;
        else if (details.user.curl)
            report.userFailure = requestFailure(*details.user.curl);
        if (details.hasSites())
            report.orraSites = details.sites.value;
        else if (details.sites.curl)
            report.sitesFailure = requestFailure(*details.sites.curl);
    }
    return report;
}

namespace {

nlohmann::json stringOrNull(const std::string& text)
{
    // Empty text becomes JSON null, so readers can test for absent fields without checking for
    // empty strings.
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

} // namespace

nlohmann::json statusJson(const StatusReport& r)
{
    nlohmann::json doc;
    doc["domain"] = r.domain;
    doc["tokenFile"] = r.tokenFile;
    doc["tokenStored"] = r.tokenStored;
    doc["signedIn"] = r.signedIn();
    doc["server"] = {{"available", r.available},
                     {"status", r.probeStatus},
                     {"header", stringOrNull(r.server)},
                     {"error", stringOrNull(r.probeFailure)}};
    if (r.session) {
        const auto& s = *r.session;
        doc["session"] = {{"valid", s.valid},
                          {"status", s.status},
                          {"login", stringOrNull(s.info.login)},
                          {"email", stringOrNull(s.info.email)},
                          {"userid", stringOrNull(s.info.userid)},
                          {"firstName", stringOrNull(s.info.firstName)},
                          {"lastName", stringOrNull(s.info.lastName)},
                          {"sessionId", stringOrNull(s.sessionId)},
                          {"error", stringOrNull(s.failure)}};
    } else {
        doc["session"] = nullptr;
    }
    if (r.user) {
        doc["organization"] = {{"id", stringOrNull(r.user->organizationID)},
                               {"name", stringOrNull(r.user->organizationName)},
                               {"repoid", stringOrNull(r.user->repoid)},
                               {"userNodeId", stringOrNull(r.user->nodeId)}};
    } else {
        doc["organization"] = nullptr;
    }
    // orraSites is an empty array, never null, when the sites were not fetched or could not be
    // read.
    nlohmann::json sites = nlohmann::json::array();
    if (r.orraSites) {
        for (const auto& site : *r.orraSites)
            sites.push_back({{"name", site.name}, {"repoID", site.repositoryID}});
    }
    doc["orraSites"] = sites;
    return doc;
}

int StatusReport::exitCode() const
{
    if (signedIn())
        return kExitOk;
    // No token, or a session whose refused() holds, gives kExitNotSignedIn. Anything else, such as
    // an unreachable server while a token is stored, gives kExitFailure.
    if (!tokenStored || (session && session->refused()))
        return kExitNotSignedIn;
    return kExitFailure;
}

int printStatus(const StatusReport& r, const CommonOptions& options)
{
    for (const std::string* failure : {&r.probeFailure, &r.userFailure, &r.sitesFailure}) {
        if (!failure->empty())
            printError(*failure);
    }
    // The session's failure is skipped when it repeats the probe's, so one cause is not printed
    // twice.
    if (r.session && !r.session->valid && !r.session->failure.empty() && r.session->failure != r.probeFailure)
        printError(r.session->failure);

    if (options.json) {
        printDocument(statusJson(r));
        return r.exitCode();
    }

    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back("Domain", r.domain);
    fields.emplace_back("Token file", r.tokenFile);
    fields.emplace_back("Token", r.tokenStored ? "stored" : paint("none", Tone::Warn));
    if (r.available)
        fields.emplace_back("Server", paint("available", Tone::Good) + (r.server.empty() ? "" : " (" + r.server + ")"));
    else
        fields.emplace_back("Server", paint("unreachable", Tone::Bad));
    if (!r.session) {
        fields.emplace_back("Session", paint("not signed in", Tone::Bad));
    } else if (!r.session->valid) {
        // A status of 0 shows as "unknown"; any other code is shown, for example "invalid (401)".
        const std::string why = r.session->status ? "invalid (" + std::to_string(r.session->status) + ")" : "unknown";
        fields.emplace_back("Session", paint(why, Tone::Bad));
    } else {
        const auto& s = *r.session;
        fields.emplace_back("Session", paint("valid", Tone::Good));
        fields.emplace_back("Login", s.info.login);
        fields.emplace_back("E-mail", s.info.email);
        if (!s.sessionId.empty())
            fields.emplace_back("Session ID", s.sessionId);
        if (r.user) {
            // The organization reads "Name (ID)", or "(ID)" when there is no name, or "-" when
            // both are empty.
            std::string org = r.user->organizationName;
            if (!r.user->organizationID.empty())
                org += (org.empty() ? "" : " ") + std::string("(") + r.user->organizationID + ")";
            fields.emplace_back("Organization", org.empty() ? "-" : org);
        }
        if (r.orraSites) {
            if (r.orraSites->empty())
                fields.emplace_back("Orra sites", "none");
            for (size_t i = 0; i < r.orraSites->size(); ++i) {
                const auto& site = (*r.orraSites)[i];
                // Only the first site carries the label. Later sites have an empty name, which
                // printFields() shows as a continuation of the line above.
                fields.emplace_back(i == 0 ? "Orra sites" : "", site.name + " (" + site.repositoryID + ")");
            }
        }
    }
    printFields(fields);
    return r.exitCode();
}

int runStatus(const CommonOptions& options)
{
    return printStatus(gatherStatus(options.domain), options);
}

} // namespace kivo
