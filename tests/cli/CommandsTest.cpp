// kivo logout, sessions, domains, watch, login, doctor and api against the local platform.
#include "tests/cli/KivoTestFixture.h"

#include "cloudapi/Factory.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "sso/TokenStorage.h"
#include "tests/support/TempDir.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

namespace {

// Asks the platform through a fresh client whether the token still opens a session, independently
// of what the CLI reports.
bool tokenValid(const std::string& domain, const std::string& token)
{
    return KivoCloudAPI::Factory(domain, token).IsTokenValid().value;
}

std::string fileContent(const std::string& path)
{
    return QV::readFileContent(path);
}

// Returns the first entry of doc's "checks" array with this name, or nullptr; the pointer points
// into doc, so doc must outlive it.
const nlohmann::json* findCheck(const nlohmann::json& doc, const std::string& name)
{
    for (const auto& check : doc["checks"]) {
        if (check["name"] == name)
            return &check;
    }
    return nullptr;
}

} // namespace

// Runs once for plain logout and once for logout --all, each with fresh tokens so the second case
// does not depend on the first.
TEST_F(KivoTest, LogoutEndsTheSessionsAndLeavesAnEmptyTokenFile)
{
    struct Case {
        std::vector<std::string> args;
        bool otherSessionEnds;
    };
    for (const Case& c : {Case{{"logout"}, false}, Case{{"logout", "--all"}, true}}) {
        SCOPED_TRACE(joined(c.args));
        const std::string token = issue();
        // The second token is never stored; it stands for another session that only --all is
        // expected to end.
        const std::string other = issue();
        ASSERT_TRUE(SSO::TokenStorage(domain()).SetToken(token));
        auto args = std::vector<std::string>{"--domain", domain(), "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = kivo(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto doc = document(r.out);
        EXPECT_EQ(doc["signedOut"], true);
        EXPECT_EQ(doc["allSessions"], c.otherSessionEnds);
        EXPECT_EQ(doc["sessionHadEnded"], false);
        // After logout the token file holds an empty JSON object rather than being removed.
        EXPECT_EQ(fileContent(SSO::TokenStorage::FilePathForDomain(domain())), "{}");
        EXPECT_FALSE(tokenValid(domain(), token));
        // Covers both cases: the other session survives exactly when --all was not given.
        EXPECT_EQ(tokenValid(domain(), other), !c.otherSessionEnds);
    }
}

TEST_F(KivoTest, LogoutKeepsTheTokenWhenTheServiceFailsAndNeedsOne)
{
    // With no stored token logout exits 4, the same code sessions uses for "not signed in".
    const auto none = kivo({"--domain", domain(), "logout"});
    EXPECT_EQ(none.exitCode, 4);
    EXPECT_NE(none.err.find("not signed in"), std::string::npos) << none.err;

    const std::string token = issue();
    SSO::TokenStorage(domain()).SetToken(token);
    // The override answers the logout path with 503 once ("times" 1), so later requests reach the
    // platform normally.
    cloud().addOverride({{"label", "proxy"}, {"path", "/session/current/logout"}, {"status", 503}, {"times", 1}});
    const auto failed = kivo({"--domain", domain(), "logout"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("answered 503"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("the token was kept"), std::string::npos) << failed.err;
    // A failed logout leaves the stored token unchanged, so the user stays signed in.
    EXPECT_EQ(SSO::TokenStorage(domain()).GetToken(), token);

    // A session that already ended: the stale token goes all the same.
    cloud().setTokenValid(token, false);
    const auto stale = kivo({"--domain", domain(), "logout"});
    EXPECT_EQ(stale.exitCode, 0) << stale.err;
    EXPECT_NE(stale.out.find("the session had already ended"), std::string::npos) << stale.out;
    // No token is stored any more.
    EXPECT_FALSE(SSO::TokenStorage(domain()).GetToken());
}

TEST_F(KivoTest, SessionsListsTheUsersSessionsAndMarksTheCurrentOne)
{
    // Two sessions for bob, only the first of them stored, so exactly one listed session should be
    // marked current.
    const std::string token = issue("bob");
    issue("bob");
    SSO::TokenStorage(domain()).SetToken(token);
    const auto r = kivo({"--domain", domain(), "sessions", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = document(r.out);
    EXPECT_EQ(doc["login"], "bob");
    // At least the two sessions just issued; the check does not require exactly two.
    ASSERT_GE(doc["sessions"].size(), 2u);
    int current = 0;
    for (const auto& s : doc["sessions"]) {
        for (const char* key : {"id", "logTag", "creationTime", "refreshTime"})
            EXPECT_TRUE(s[key].is_string()) << key;
        // Timestamps are UTC ISO 8601 with optional fractional seconds.
        for (const char* key : {"creationTime", "refreshTime"})
            EXPECT_TRUE(
                std::regex_match(s[key].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)")))
                << s[key];
        current += s["current"].get<bool>() ? 1 : 0;
    }
    EXPECT_EQ(current, 1);

    const auto table = kivo({"--domain", domain(), "sessions"});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_NE(table.out.find("ID"), std::string::npos);
    // In the table the current session's row starts with "*".
    EXPECT_NE(table.out.find("\n*"), std::string::npos) << table.out;

    // Once the stored token is refused, sessions reports "not signed in" with exit 4.
    cloud().setTokenValid(token, false);
    const auto invalid = kivo({"--domain", domain(), "sessions"});
    EXPECT_EQ(invalid.exitCode, 4);
    EXPECT_NE(invalid.err.find("not signed in"), std::string::npos) << invalid.err;
}

TEST_F(KivoTest, DomainsListsTokenFilesAndChecksInParallel)
{
    // domainList names kivocloud.example and the test domain, and the test domain is also current.
    writePrefs({{"domain", domain()}, {"domainList", {"kivocloud.example", domain()}}});
    SSO::TokenStorage(domain()).SetToken(issue());
    const auto r = kivo({"domains", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = document(r.out);
    EXPECT_EQ(doc["current"], domain());
    // kivocloud.example is in domainList but appears only once, at index 0, so a listed built-in
    // domain is not added again.
    ASSERT_EQ(doc["domains"].size(), 15u); // the 14 built-in domains, then the added one
    EXPECT_EQ(doc["domains"][0]["domain"], "kivocloud.example");
    // Domains with one identity provider share one file.
    EXPECT_EQ(doc["domains"][0]["tokenFile"], doc["domains"][2]["tokenFile"]);
    EXPECT_NE(doc["domains"][0]["tokenFile"], doc["domains"][3]["tokenFile"]);
    const auto& added = doc["domains"][14];
    EXPECT_EQ(added["domain"], domain());
    EXPECT_EQ(added["current"], true);
    EXPECT_EQ(added["tokenStored"], true);
    EXPECT_EQ(added["tokenFile"], SSO::TokenStorage::FilePathForDomain(domain()));
    EXPECT_EQ(doc["domains"][0]["tokenStored"], false);
    // Without --check no entry carries a "check" object.
    EXPECT_FALSE(added.contains("check"));

    const auto checked = kivo({"domains", "--check", "--json"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    const auto withChecks = document(checked.out);
    const auto& check = withChecks["domains"][14]["check"];
    EXPECT_EQ(check["available"], true);
    EXPECT_EQ(check["server"], "kivo-devcloud/1.0");
    EXPECT_TRUE(check["ms"].is_number());
    // kivocloud.example cannot be reached from the test, so its check reports unavailable while
    // the command still exits 0.
    EXPECT_EQ(withChecks["domains"][0]["check"]["available"], false);

    // The current domain unreachable: exit 1.
    const std::string closed = "localhost:" + std::to_string(closedPort());
    // A domain on closedPort() that is the current domain makes domains --check exit 1.
    const auto down = kivo({"--domain", closed, "domains", "--check"});
    EXPECT_EQ(down.exitCode, 1);
    // The error names the service host, the proxy label joined to the domain, and the system's
    // reason.
    EXPECT_NE(down.out.find("Cannot reach proxy." + closed + ": connection refused"), std::string::npos) << down.out;
}

TEST_F(KivoTest, WatchReportsChangesMadeByAnotherProcess)
{
    auto env = mEnv;
    clitest::Process watch({KIVO_CLI_BIN, "--domain", domain(), "watch", "--json"}, env);
    // Waits for "watching" on standard error before changing any token, so no change happens
    // before the watch begins.
    ASSERT_TRUE(watch.waitForErr("watching")) << watch.err();

    struct Step {
        const char* login; // null: sign-out
        bool valid;
        const char* event;
        const char* expectedLogin;
    };
    // Storing alice twice gives "signed in" both times; switching to bob gives "user changed";
    // deleting keeps bob as the login; an invalid carol token gives "token changed" with a null
    // login.
    const Step steps[] = {
        {"alice", true, "signed in", "alice"},      {"alice", true, "signed in", "alice"},
        {"bob", true, "user changed", "bob"},       {nullptr, false, "signed out", "bob"},
        {"carol", false, "token changed", nullptr},
    };
    // Counts the lines expected so far; each step should add exactly one line of JSON to standard
    // output.
    size_t lines = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.event);
        const auto start = std::chrono::steady_clock::now();
        if (step.login) {
            const std::string token = issue(step.login);
            if (!step.valid)
                cloud().setTokenValid(token, false);
            ASSERT_TRUE(SSO::TokenStorage(domain()).SetToken(token));
        } else {
            ASSERT_TRUE(SSO::TokenStorage(domain()).DeleteToken());
        }
        ++lines;
        // Waits until standard output has at least as many newlines as the steps done, using
        // readUntil's default limit.
        ASSERT_TRUE(watch.readUntil([&] {
            return static_cast<size_t>(std::count(watch.out().begin(), watch.out().end(), '\n')) >= lines;
        })) << watch.out();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The time from the token change to the reported event is recorded as a test property for
        // each step.
        RecordProperty(std::string("latency ms: ") + step.event, static_cast<int>(ms));
        std::istringstream all(watch.out());
        std::string line;
        // Reading `lines` lines leaves the newest one in `line`.
        for (size_t i = 0; i < lines; ++i)
            std::getline(all, line);
        const auto event = document(line);
        EXPECT_EQ(event["event"], step.event);
        EXPECT_EQ(event["domain"], domain());
        EXPECT_EQ(event["valid"], step.valid);
        // Watch times have whole seconds only, unlike the session times above.
        EXPECT_TRUE(
            std::regex_match(event["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << event["time"];
        if (step.expectedLogin)
            EXPECT_EQ(event["login"], step.expectedLogin);
        else
            EXPECT_TRUE(event["login"].is_null());
    }
    // SIGTERM stops the watch, and finish reaps it before its output is checked.
    watch.signal(SIGTERM);
    watch.finish();
    expectNoSecret({"watch"}, watch.out(), watch.err());
}

TEST_F(KivoTest, WatchPrintsOneAlignedLinePerChange)
{
    clitest::Process watch({KIVO_CLI_BIN, "--domain", domain(), "watch"}, mEnv);
    ASSERT_TRUE(watch.waitForErr("watching"));
    SSO::TokenStorage(domain()).SetToken(issue("carol"));
    ASSERT_TRUE(watch.waitForOut("\n"));
    // "YYYY-mm-dd HH:MM:SS  signed in     carol"
    EXPECT_EQ(watch.out().substr(19), "  signed in     carol\n");
    watch.signal(SIGTERM);
    watch.finish();
    expectNoSecret({"watch"}, watch.out(), watch.err());
}

// kivoSSO's part is played by a script that records how it was started; the token arrives from this process, as a
// sign-in in the window would write it. Without a session bus (cli_login_handoff_test has the one with).
TEST_F(KivoTest, LoginStartsTheSignInAndWaitsForAValidNewToken)
{
    const std::string argsFile = mData->file("sign-in-args");
    const std::string app = mData->file("fake-kivoSSO");
    // The script writes the arguments it was started with into argsFile, which shows how login
    // started it.
    std::ofstream(app) << "#!/bin/sh\necho \"$@\" > " << argsFile << "\n";
    ::chmod(app.c_str(), 0700);
    // A valid token is already stored, so login must wait for a new one and not accept the
    // existing token.
    const std::string old = issue();
    SSO::TokenStorage(domain()).SetToken(old);

    auto env = mEnv;
    env["KIVO_SSO_APP"] = app;
    env["DISPLAY"] = ":0";
    // Points the session bus at a path in the data folder, so no session bus is reached and login
    // goes without one.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + mData->file("no-bus");
    clitest::Process login({KIVO_CLI_BIN, "--domain", domain(), "login", "--json"}, env);
    ASSERT_TRUE(login.waitForErr("waiting for the sign-in")) << login.err();
    // The app runs on its own; its record appears when it has run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 5 ms for up to 20 s, since the script runs on its own and finishes at an unknown
    // time.
    while (fileContent(argsFile).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(fileContent(argsFile), "--sign-in --domain " + domain() + "\n");

    // A sign-in that ended for another domain, in its own token file, is said and does not end the wait.
    SSO::TokenStorage("kivocloud.example").SetToken(issue("alice"));
    ASSERT_TRUE(login.waitForErr("not for " + domain() + "; still waiting for " + domain())) << login.err();
    EXPECT_NE(login.err().find("a sign-in ended for kivocloud.example"), std::string::npos) << login.err();

    // A token whose session is not valid does not end the wait; a valid one does.
    const std::string refused = issue("carol");
    cloud().setTokenValid(refused, false);
    // The refused token is written first and bob's valid one right after, so a successful finish
    // with login bob shows the refused token was passed over.
    SSO::TokenStorage(domain()).SetToken(refused);
    SSO::TokenStorage(domain()).SetToken(issue("bob"));
    const auto r = login.finish();
    expectNoSecret({"login"}, r.out, r.err);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto doc = document(r.out);
    EXPECT_EQ(doc["signedIn"], true);
    EXPECT_EQ(doc["session"]["login"], "bob");
}

TEST_F(KivoTest, LoginFailsOnTimeOutAndWhenTheAppCannotRun)
{
    const std::string explaining = mData->file("explaining-app");
    // The script writes two lines to standard error and exits 1; the expected message quotes the
    // second line right after the status.
    std::ofstream(explaining) << "#!/bin/sh\necho 'starting' >&2\necho 'no X11 display here' >&2\nexit 1\n";
    ::chmod(explaining.c_str(), 0700);
    struct Case {
        const char* name;
        std::string app;
        std::vector<std::string> extra;
        const char* message;
    };
    // /bin/true exits 0 without writing a token, so only the 1-second timeout can end that wait;
    // /bin/false exits 1 at once.
    const Case cases[] = {
        {"time-out", "/bin/true", {"--timeout", "1"}, "no sign-in within 1 s"},
        {"app fails", "/bin/false", {}, "ended (status 1) before the sign-in finished"},
        {"app missing", mData->file("no-such-app"), {}, "cannot start"},
        // The app's own reason follows.
        {"app explains", explaining, {}, "ended (status 1) before the sign-in finished: no X11 display here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--domain", domain(), "login"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // KIVO_SSO_APP picks the program login starts, and DISPLAY is set for every case.
        const auto r = kivo(args, {{"KIVO_SSO_APP", c.app}, {"DISPLAY", ":0"}});
        EXPECT_EQ(r.exitCode, 1);
        // Failures print nothing on standard output; the reason goes to standard error.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A zero timeout is rejected as a usage error, exit 2.
    EXPECT_EQ(kivo({"--domain", domain(), "login", "--timeout", "0"}).exitCode, 2);
}

TEST_F(KivoTest, DoctorPassesOnAHealthySetUp)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    remember(QV::machineID());
    const auto r = kivo({"--domain", domain(), "doctor", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto doc = document(r.out);
    EXPECT_EQ(doc["domain"], domain());
    for (const auto& check : doc["checks"]) {
        SCOPED_TRACE(check.dump());
        EXPECT_TRUE(check["name"].is_string());
        EXPECT_TRUE(check["detail"].is_string());
        // Only the never-opened preferences folder may warn.
        if (check["name"].get<std::string>().find("kivoSSO.app") == std::string::npos) {
            EXPECT_EQ(check["result"], "pass");
        }
    }
    // Each of the seven service hosts must pass name resolution, connection and TLS, each with a
    // timing, and have a certificate that expires more than 14 days from now.
    for (const char* label : {"proxy", "iam", "token-api", "repo", "search", "orra", "color"}) {
        const auto* host = findCheck(doc, std::string("host ") + label + "." + domain());
        ASSERT_TRUE(host) << label;
        for (const char* step : {"resolve", "connect", "tls"}) {
            EXPECT_EQ((*host)[step]["ok"], true) << label << " " << step;
            EXPECT_TRUE((*host)[step]["ms"].is_number()) << label << " " << step;
        }
        EXPECT_GT((*host)["daysLeft"], 14);
        EXPECT_TRUE((*host)["certificateExpires"].is_string());
    }
    ASSERT_TRUE(findCheck(doc, "clock"));
    EXPECT_TRUE((*findCheck(doc, "clock"))["skewSeconds"].is_number());
    EXPECT_EQ((*findCheck(doc, "session"))["login"], "alice");
    // The token file is expected to be readable by its owner only.
    EXPECT_EQ((*findCheck(doc, "token file"))["mode"], "0600");

    const auto human = kivo({"--domain", domain(), "doctor"});
    EXPECT_EQ(human.exitCode, 0);
    EXPECT_NE(human.out.find("RESULT"), std::string::npos);
    EXPECT_NE(human.out.find("pass"), std::string::npos);

    // A server clock two hours off: a warning, which fails nothing.
    cloud().addOverride({{"label", "proxy"},
                         {"method", "HEAD"},
                         {"path", "/session/current/info"},
                         {"headers", {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}}});
    const auto skewed = kivo({"--domain", domain(), "doctor", "--json"});
    // A skewed clock only warns, so the exit code stays 0.
    EXPECT_EQ(skewed.exitCode, 0);
    const auto skewedDoc = document(skewed.out);
    const auto* clock = findCheck(skewedDoc, "clock");
    ASSERT_TRUE(clock);
    EXPECT_EQ((*clock)["result"], "warn");
    EXPECT_GT((*clock)["skewSeconds"], 60);
}

// Answers every connection with a line of plain HTTP and closes it: no TLS handshake succeeds there.
class PlainTextPort {
public:
    // A zeroed address binds to port 0 on loopback, so the kernel picks a free port, which
    // getsockname then reads back.
    PlainTextPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mFd, 16) != 0 ||
            ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        mPort = ntohs(address.sin_port);
        // Each accepted client gets a fixed HTTP 400 and is closed; MSG_NOSIGNAL stops a client
        // that already left from raising SIGPIPE.
        mThread = std::thread([this] {
            for (int client; (client = ::accept(mFd, nullptr, nullptr)) >= 0;) {
                const char* answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                (void)::send(client, answer, std::strlen(answer), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~PlainTextPort()
    {
        // Wakes the accept() above, which then fails.
        ::shutdown(mFd, SHUT_RDWR);
        if (mThread.joinable())
            mThread.join();
        ::close(mFd);
    }
    int port() const { return mPort; }

private:
    // Declared first, so the socket exists before the constructor body binds it.
    int mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int mPort = 0;
    std::thread mThread;
};

// The host checks give the failure text of every other command: the system's reason for a refused connection and a
// handshake that failed, besides the untrusted certificate above.
TEST_F(KivoTest, DoctorNamesAFailedConnectionAsEveryCommandDoes)
{
    // Lives for the whole test, so its port keeps answering while doctor runs.
    const PlainTextPort plain;
    ASSERT_NE(plain.port(), 0);
    struct Case {
        const char* what;
        std::string domain;
        std::string detail;
        std::string reason;
    };
    // Both domains are "localhost:port", so each host checked is a service label in front of it,
    // such as proxy.localhost:port.
    const std::string refused = "localhost:" + std::to_string(closedPort());
    const std::string noTls = "localhost:" + std::to_string(plain.port());
    const std::vector<Case> cases = {
        {"refused", refused, "connection refused (name resolved)", "connection refused"},
        {"no TLS on the port", noTls, "secure connection failed (name resolved, connected)",
         "secure connection failed"},
    };
    // Both are domains of the deployment, so that the doctor checks their hosts.
    nlohmann::json deployment = cloud().deploymentOverride();
    // Each test domain is added to all three families of the devcloud's deployment description.
    for (const Case& c : cases)
        for (const char* family : {"production", "development", "preProduction"})
            deployment["families"][family].push_back(c.domain);
    testsupport::TempDir dir;
    // The changed description is handed to kivo only through KIVO_DEPLOYMENT_OVERRIDE.
    ASSERT_TRUE(QV::writeFileAtomic(dir.file("deployment.json"), deployment.dump(), 0644));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = kivo({"--domain", c.domain, "doctor", "--json"},
                            {{"KIVO_DEPLOYMENT_OVERRIDE", dir.file("deployment.json")}});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const auto doc = parsed(r.out);
        const auto* proxy = findCheck(doc, "host proxy." + c.domain);
        ASSERT_TRUE(proxy) << r.out;
        EXPECT_EQ((*proxy)["result"], "fail");
        // The detail lists in parentheses the steps that did succeed before the failure.
        EXPECT_EQ((*proxy)["detail"], c.detail);
        // The error has the same wording as other commands give, for example "Cannot reach
        // proxy.localhost:<port>: connection refused".
        EXPECT_EQ((*proxy)["error"], "Cannot reach proxy." + c.domain + ": " + c.reason);
    }
}

TEST_F(KivoTest, DoctorFlagsAnOpenTokenFileAnUntrustedCertificateAndADeadSession)
{
    const std::string token = issue();
    SSO::TokenStorage(domain()).SetToken(token);
    const std::string file = SSO::TokenStorage::FilePathForDomain(domain());
    // Mode 0644 lets others read the token file, which the token file check must fail.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    cloud().setTokenValid(token, false);
    // An empty CURL_CA_BUNDLE for this run only removes the CA that the later run without it
    // trusts.
    const auto r = kivo({"--domain", domain(), "doctor", "--json"}, {{"CURL_CA_BUNDLE", ""}});
    EXPECT_EQ(r.exitCode, 1);
    const auto doc = document(r.out);
    EXPECT_EQ(doc["worst"], "fail");
    const auto* tokenCheck = findCheck(doc, "token file");
    ASSERT_TRUE(tokenCheck);
    EXPECT_EQ((*tokenCheck)["result"], "fail");
    EXPECT_NE((*tokenCheck)["detail"].get<std::string>().find("mode 0644"), std::string::npos);
    const auto* proxy = findCheck(doc, "host proxy." + domain());
    ASSERT_TRUE(proxy);
    EXPECT_EQ((*proxy)["result"], "fail");
    EXPECT_NE((*proxy)["detail"].get<std::string>().find("certificate not trusted"), std::string::npos);
    EXPECT_EQ((*proxy)["resolve"]["ok"], true);
    // A failed TLS handshake does not undo the resolve and connect results.
    EXPECT_EQ((*proxy)["connect"]["ok"], true) << "the steps before the handshake still count";
    EXPECT_EQ((*proxy)["tls"]["ok"], false);
    EXPECT_EQ((*findCheck(doc, "session"))["result"], "fail");

    // With the CA trusted only the token file and the session fail.
    const auto trusted = document(kivo({"--domain", domain(), "doctor", "--json"}).out); // kept alive for findCheck
    EXPECT_EQ((*findCheck(trusted, "host proxy." + domain()))["result"], "pass");
    EXPECT_EQ((*findCheck(trusted, "session"))["result"], "fail");
}

TEST_F(KivoTest, ApiMakesAuthenticatedRequestsWithBodies)
{
    const std::string token = issue();
    SSO::TokenStorage(domain()).SetToken(token);

    // Without a body api sends a GET; the output is the response body.
    const auto get = kivo({"--domain", domain(), "api", "proxy", "/session/current/info"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(parsed(get.out)["userInfo"]["user"]["profile"]["login"], "alice");
    EXPECT_EQ(get.out.find("\n  "), std::string::npos) << "compact JSON off a terminal";

    const std::string query = R"({"query":{"bool":{"must":[{"term":{"nodeType":{"value":"Site"}}}]}},"size":5})";
    std::ofstream(mData->file("query.json")) << query;
    struct BodyCase {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> input;
    };
    // The three ways to give the same body: inline, from a file with "@", and from standard input
    // with "@-", the last with an explicit lowercase method.
    const BodyCase bodies[] = {
        {"inline", {"-d", query}, std::nullopt},
        {"file", {"-d", "@" + mData->file("query.json")}, std::nullopt},
        {"standard input", {"-X", "post", "-d", "@-"}, query},
    };
    for (const auto& c : bodies) {
        SCOPED_TRACE(c.name);
        // Clearing the log leaves only this case's request in it.
        cloud().clearLog();
        std::vector<std::string> args{"--domain", domain(), "api"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-H", "X-Trace: kivo-test", "search", "/_kivo/search/nodes/all/_search"});
        // c.input becomes the child's standard input through Process.
        const auto r = kivo(args, {}, c.input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(parsed(r.out).contains("hits")) << r.out;
        const auto log = cloud().requestLog("search");
        ASSERT_EQ(log.size(), 1u);
        // All three cases arrive as POST, including the two that name no method, where only -d is
        // given.
        EXPECT_EQ(log[0]["method"], "POST");
        EXPECT_EQ(log[0]["body"], query);
        const auto lines = log[0]["headerLines"].dump();
        // The stored token is added as the KivoCloud-Token header alongside the user's own header
        // and a JSON content type.
        EXPECT_NE(lines.find("KivoCloud-Token: " + token), std::string::npos) << lines;
        EXPECT_NE(lines.find("Content-Type: application/json"), std::string::npos) << lines;
        EXPECT_NE(lines.find("X-Trace: kivo-test"), std::string::npos) << lines;
    }

    // -i puts the status line and response headers before the body.
    const auto included = kivo({"--domain", domain(), "api", "-i", "Color", "/hello/v0"});
    EXPECT_EQ(included.exitCode, 0);
    EXPECT_EQ(included.out.rfind("HTTP/", 0), 0u) << included.out;
    EXPECT_NE(included.out.find("Server: kivo-devcloud/1.0\n"), std::string::npos) << included.out;
    // Header lines are printed without carriage returns.
    EXPECT_EQ(included.out.find('\r'), std::string::npos);

    // With --json the answer comes as one object with status, an array of headers and the parsed
    // body.
    const auto json = kivo({"--domain", domain(), "--json", "api", "proxy", "/session/current/info"});
    const auto doc = document(json.out);
    EXPECT_EQ(doc["status"], 200);
    EXPECT_TRUE(doc["headers"].is_array());
    EXPECT_EQ(doc["body"]["userid"], "00ualice000000000001");
}

TEST_F(KivoTest, ApiFailsOnErrorAnswersAndRefusesOtherHosts)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    // A 404 exits 1 but the error body is still printed on standard output.
    const auto missing = kivo({"--domain", domain(), "api", "repo", "/NODE/v1/ACMEREPO000001-nosuchnode"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.out.empty()) << "the error body is still printed";
    EXPECT_NE(missing.err.find("repo." + domain() + " answered 404"), std::string::npos) << missing.err;

    // Clearing the log lets the check below show that none of the refused calls sent a request.
    cloud().clearLog();
    // Every entry is refused before sending, with exit 2: unknown or malformed hosts, paths not
    // starting with a single "/", disallowed methods, a body on GET, a missing path, and headers
    // that would replace the token or redirect, reframe or reroute the request.
    const std::vector<std::vector<std::string>> refused{
        {"evil.example#", "/x"},
        {"evil.example", "/x"},
        {"proxy", "x"},
        {"proxy", "//evil.example/x"},
        {"proxy", "@evil.example/x"},
        {"proxy", "/a b"},
        {"-X", "TRACE", "proxy", "/x"},
        {"-X", "GET", "-d", "x", "proxy", "/x"},
        {"-H", "no colon", "proxy", "/x"},
        {"-H", "KivoCloud-Token: other", "proxy", "/x"},
        {"proxy"},
        // Only the service hosts the client knows, and nothing that sends the request elsewhere.
        {"storage", "/x"},
        {"www", "/x"},
        {"control", "/x"},
        {"", "/x"},
        {"-H", "Host: evil.example", "proxy", "/x"},
        {"-H", "host:evil.example", "proxy", "/x"},
        {"-H", ":authority: evil.example", "proxy", "/x"},
        {"-H", "X-Forwarded-Host: evil.example", "proxy", "/x"},
        {"-H", "X-Forwarded-For: 10.0.0.1", "proxy", "/x"},
        {"-H", "Forwarded: host=evil.example", "proxy", "/x"},
        {"-H", "X-Original-URL: /admin", "proxy", "/x"},
        {"-H", "Transfer-Encoding: chunked", "-d", "{}", "proxy", "/x"},
        {"-H", "Content-Length: 0", "-d", "{}", "proxy", "/x"},
        {"-H", "Connection: close", "proxy", "/x"},
    };
    for (const auto& args : refused) {
        std::vector<std::string> full{"--domain", domain(), "api"};
        full.insert(full.end(), args.begin(), args.end());
        const auto r = kivo(full);
        EXPECT_EQ(r.exitCode, 2) << joined(args) << "\n" << r.err;
    }
    EXPECT_TRUE(cloud().requestLog().empty()) << cloud().requestLog().dump();

    const std::string closed = "localhost:" + std::to_string(closedPort());
    // Makes the closed-port domain a known domain, with a stored token, so api gets as far as
    // connecting.
    addToDomainList({closed});
    SSO::TokenStorage(closed).SetToken(issue());
    const auto down = kivo({"--domain", closed, "api", "proxy", "/session/current/info"});
    EXPECT_EQ(down.exitCode, 1);
    // api reports the unreachable host with the same text as domains --check.
    EXPECT_NE(down.err.find("Cannot reach proxy." + closed + ": connection refused"), std::string::npos) << down.err;
}
