// What scripts rely on: exit codes, sign-in without a window, the token handed over in the environment, the
// request log, and the domain chosen for kivoSSO.
#include "tests/cli/KivoTestFixture.h"

#include "cloudapi/Factory.h"
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace {

// Asks the platform itself, through the same cloud API factory the program uses, whether the token
// is still accepted; the local logout test uses it to show that the server session outlived the
// dropped token.
bool sessionValid(const std::string& domain, const std::string& token)
{
    return KivoCloudAPI::Factory(domain, token).IsTokenValid().value;
}

// regex_match must cover the whole string, so only whole-second UTC times ending in Z pass; a
// checkedAt with fractional seconds or an offset would fail.
const std::regex kUtcTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

} // namespace

// Each test gets one more known domain, built on the port from closedPort(), so that a platform
// that cannot be reached is tested without also hitting the known-domain rule.
class KivoScriptingTest : public KivoTest {
protected:
    void SetUp() override
    {
        KivoTest::SetUp();
        mUnreachable = "localhost:" + std::to_string(closedPort());
        // Adding it to the domain list is what lets kivo try the network for it; a domain outside
        // the list is refused with exit 2 before any request, as the KIVO_DOMAIN test shows.
        addToDomainList({mUnreachable});
    }

    // A stand-in for kivoSSO that only records that it was started.
    std::string recordingApp()
    {
        const std::string app = mData->file("recording-kivoSSO");
        // The temporary ofstream is flushed and closed at the end of this statement, so the script
        // is complete on disk before chmod makes it executable and before kivo could run it.
        std::ofstream(app) << "#!/bin/sh\necho \"$@\" > " << startedRecord() << "\n";
        ::chmod(app.c_str(), 0700);
        return app;
    }
    std::string startedRecord() const { return mData->file("started"); }

    std::string tokenFileText(const std::string& domain) const
    {
        // Compares raw file text, so any rewrite of the token file counts as a change, even one
        // that stores an equal token.
        return QV::readFileContent(SSO::TokenStorage::FilePathForDomain(domain));
    }

    std::string mUnreachable;
};

TEST_F(KivoScriptingTest, ExitCodesTellNotSignedInFromFailures)
{
    // The enumerators are used as indexes into Case::expected, so their order must match the
    // columns of the table below.
    enum State { SignedIn, NoToken, Refused, Unreachable };
    struct Case {
        std::vector<std::string> args;
        int expected[4]; // by State
    };
    // Commands that ask the platform give 0 signed in, 4 for no token or a refused one, and 1 when
    // unreachable; token and exec only read the stored token, so a refused or unreachable platform
    // still gives 0.
    const Case cases[] = {
        {{"status"}, {0, 4, 4, 1}},
        {{"token", "--check"}, {0, 4, 4, 1}},
        {{"sessions"}, {0, 4, 4, 1}},
        {{"api", "proxy", "/session/current/info"}, {0, 4, 4, 1}},
        // These ask nothing of the platform.
        {{"token"}, {0, 4, 0, 0}},
        {{"exec", "true"}, {0, 4, 0, 0}},
    };
    for (const State state : {SignedIn, NoToken, Refused, Unreachable}) {
        const std::string target = state == Unreachable ? mUnreachable : domain();
        // Both stores are emptied at the start of every state, so a token left by an earlier state
        // cannot change the outcome of this one.
        SSO::TokenStorage(domain()).DeleteToken();
        SSO::TokenStorage(mUnreachable).DeleteToken();
        if (state != NoToken) {
            // For Refused the cloud is told to reject the fresh token after issuing it; for
            // Unreachable the token is stored under the unreachable domain, which kivo must fail
            // to contact.
            const std::string token = issue();
            if (state == Refused)
                cloud().setTokenValid(token, false);
            ASSERT_TRUE(SSO::TokenStorage(target).SetToken(token));
        }
        for (const auto& c : cases) {
            std::vector<std::string> args{"--domain", target};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // The state prints as its number, so "state 3" in a failure means Unreachable.
            SCOPED_TRACE("state " + std::to_string(state) + ": kivo " + joined(args));
            const auto r = kivo(args);
            EXPECT_EQ(r.exitCode, c.expected[state]) << r.err;
            if (!r.err.empty()) {
                // rfind with position 0 is a prefix test: any error output must begin with "kivo:
                // ".
                EXPECT_EQ(r.err.rfind("kivo: ", 0), 0u) << r.err;
            }
        }
    }
    // Usage errors stay 2, whatever the sign-in state.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status", "--no-such-option"}, {"exec"}, {"completion", "tcsh"}}) {
        // These fail on the command line itself, so the expected 2 holds whatever the stored
        // token.
        EXPECT_EQ(kivo(args).exitCode, 2) << joined(args);
    }
}

TEST_F(KivoScriptingTest, LoginWithTokenStoresOnlyATokenThePlatformAccepts)
{
    const std::string old = issue("alice");
    ASSERT_TRUE(SSO::TokenStorage(domain()).SetToken(old));
    const std::string before = tokenFileText(domain());
    const std::string refused = issue("carol");
    cloud().setTokenValid(refused, false);
    SSO::TokenStorage(mUnreachable).SetToken(old);
    // Both files are captured before the failures, so each failure can be checked to have left the
    // stored token untouched, byte for byte.
    const std::string unreachableBefore = tokenFileText(mUnreachable);

    struct Case {
        const char* name;
        std::string domain;
        std::string input;
        int exitCode;
        std::string says;
    };
    // A valid token against the unreachable domain gives 1, a refused one 4, and input that is
    // blank or is more than one word gives 2 before the platform is asked.
    const Case failures[] = {
        {"refused token", domain(), refused + "\n", 4, "the platform refused the token"},
        {"unreachable platform", mUnreachable, issue("bob"), 1, "Cannot reach proxy." + mUnreachable},
        {"empty input", domain(), " \n", 2, "no token on standard input"},
        {"not a token", domain(), "two words\n", 2, "does not hold a token"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        // The third argument goes to kivo's standard input, which is where --with-token reads the
        // token from.
        const auto r = kivo({"--domain", c.domain, "login", "--with-token"}, {}, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(tokenFileText(domain()), before) << "a refused token replaced the stored one";
    EXPECT_EQ(tokenFileText(mUnreachable), unreachableBefore);

    const std::string accepted = issue("bob");
    // Only after the failures does an accepted token get stored; the JSON answer names the login
    // the platform gave for it.
    const auto r = kivo({"--domain", domain(), "login", "--with-token", "--json"}, {}, accepted + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(document(r.out)["session"]["login"], "bob");
    EXPECT_EQ(SSO::TokenStorage(domain()).GetToken(), accepted);
    struct stat st {};
    ASSERT_EQ(::stat(SSO::TokenStorage::FilePathForDomain(domain()).c_str(), &st), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well, so the file must be
    // exactly owner read and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(KivoScriptingTest, LoginWithoutADisplayEndsAtOnceAndNamesWithToken)
{
    // The hour-long timeout means a pass shows kivo stopped at once instead of waiting out its
    // time-out; the recording app must not even be started.
    const auto r = kivo({"--domain", domain(), "login", "--timeout", "3600"}, {{"KIVO_SSO_APP", recordingApp()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivo login --with-token"), std::string::npos) << r.err;
    EXPECT_FALSE(QV::fileExists(startedRecord())) << "the sign-in app was started";
}

// `kivo status || kivo login` while the platform cannot be reached: the status fails with 1, not 4, and the
// login refuses to open a sign-in that could not work.
TEST_F(KivoScriptingTest, StatusOrLoginOpensNoSignInWhileThePlatformIsUnreachable)
{
    SSO::TokenStorage(mUnreachable).SetToken(issue());
    auto env = mEnv;
    env["KIVO_SSO_APP"] = recordingApp();
    // A display is set here, so the only reason left for refusing the sign-in is the platform that
    // cannot be reached.
    env["DISPLAY"] = ":0";
    const std::string kivoPath = KIVO_CLI_BIN;
    // Both commands run in one shell, with $0 the kivo binary and $1 the domain, so their exit
    // codes are printed in order as a script would see them.
    const auto r = clitest::run({"sh", "-c",
                                 "\"$0\" --domain \"$1\" status >/dev/null; echo \"status $?\"; "
                                 "\"$0\" --domain \"$1\" login --timeout 3600; echo \"login $?\"",
                                 kivoPath, mUnreachable},
                                env);
    expectNoSecret({"login"}, r.out, r.err);
    EXPECT_EQ(r.out, "status 1\nlogin 1\n") << r.err;
    EXPECT_NE(r.err.find("no sign-in was opened"), std::string::npos) << r.err;
    EXPECT_FALSE(QV::fileExists(startedRecord())) << "the sign-in app was started";
}

TEST_F(KivoScriptingTest, ExecHandsTheTokenInTheEnvironmentNeverOnTheCommandLine)
{
    const std::string token = issue();
    ASSERT_TRUE(SSO::TokenStorage(domain()).SetToken(token));
    auto env = mEnv;
    // A stale KIVO_TOKEN in the caller's environment must be replaced, which the echo below checks
    // against the stored token.
    env["KIVO_TOKEN"] = "stale";
    // The child reports what it got, then waits to be looked at: kivo becomes the child, so its process ID is
    // the child's.
    clitest::Process child({KIVO_CLI_BIN, "--domain", domain(), "exec", "--", "sh", "-c",
                            "echo \"$KIVO_DOMAIN $KIVO_TOKEN\"; exec tail -f /dev/null"},
                           env);
    ASSERT_TRUE(child.waitForOut("\n")) << child.err();
    EXPECT_EQ(child.out(), domain() + " " + token + "\n");
    // The shell prints before it execs tail; read while that exec is under way, cmdline is empty. So wait for
    // tail's own command line.
    const auto readCmdline = [&] {
        // /proc cmdline holds the arguments separated by NUL bytes, so a prefix of "tail" means
        // the exec has finished.
        std::ifstream proc("/proc/" + std::to_string(child.pid()) + "/cmdline");
        return std::string{std::istreambuf_iterator<char>(proc), std::istreambuf_iterator<char>()};
    };
    std::string cmdline = readCmdline();
    // Polls every 5 ms for up to 30 seconds; on time-out the expectation below fails with whatever
    // cmdline was last read.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         cmdline.rfind("tail", 0) != 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cmdline = readCmdline();
    }
    EXPECT_EQ(cmdline.rfind("tail", 0), 0u) << cmdline;
    // The token may only travel in the environment; it must not appear anywhere in the process's
    // arguments.
    EXPECT_EQ(cmdline.find(token), std::string::npos) << cmdline;
    // tail -f never ends by itself, so the child is signalled before finish waits for it.
    child.signal(SIGTERM);
    child.finish();

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    // The command's exit code comes back unchanged, and 127 is the shell convention for a command
    // that was not found; the first case has no "--" yet sh still receives -c.
    const Case cases[] = {
        // After the command every word is the command's own, options included.
        {{"exec", "sh", "-c", "echo \"$KIVO_DOMAIN\"; exit 7"}, 7, domain() + "\n"},
        {{"exec", "--", "sh", "-c", "test -n \"$KIVO_TOKEN\""}, 0, ""},
        {{"exec", "no-such-command-kivo-test"}, 127, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{KIVO_CLI_BIN, "--domain", domain()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = clitest::run(args, env);
        EXPECT_EQ(r.exitCode, c.exitCode) << joined(args) << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << joined(args);
        expectNoSecret({"exec"}, r.out, r.err);
    }
}

TEST_F(KivoScriptingTest, TokenCheckAndJsonForCredentialCallers)
{
    const std::string token = issue("bob");
    ASSERT_TRUE(SSO::TokenStorage(domain()).SetToken(token));

    // With --check the token is printed, followed by a newline, only after the platform has
    // accepted it.
    const auto checked = kivo({"--domain", domain(), "token", "--check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out, token + "\n");

    // Without --check no request is made, so login and checkedAt are null in the JSON.
    const auto plain = document(kivo({"--domain", domain(), "--json", "token"}).out);
    EXPECT_EQ(plain["token"], token);
    EXPECT_EQ(plain["domain"], domain());
    EXPECT_TRUE(plain["login"].is_null()) << "nothing was asked of the platform";
    EXPECT_TRUE(plain["checkedAt"].is_null());

    const auto full = document(kivo({"--domain", domain(), "token", "--check", "--json"}).out);
    EXPECT_EQ(full["token"], token);
    EXPECT_EQ(full["login"], "bob");
    EXPECT_TRUE(std::regex_match(full["checkedAt"].get<std::string>(), kUtcTime)) << full["checkedAt"];

    // Once the platform rejects the token, --check exits 4, prints no token and reports the 401
    // answer on standard error.
    cloud().setTokenValid(token, false);
    const auto refused = kivo({"--domain", domain(), "token", "--check", "--json"});
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_EQ(refused.out, "") << "a refused token is not handed out";
    EXPECT_NE(refused.err.find("answered 401"), std::string::npos) << refused.err;
}

TEST_F(KivoScriptingTest, LogoutLocalDropsTheTokenWithoutAskingTheServer)
{
    const std::string token = issue();
    for (const std::string& target : {domain(), mUnreachable}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(SSO::TokenStorage(target).SetToken(token));
        // The log is cleared before each logout, so an empty log means the logout itself sent
        // nothing, even to the reachable domain.
        cloud().clearLog();
        const auto r = kivo({"--domain", target, "logout", "--local", "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto doc = document(r.out);
        EXPECT_EQ(doc["signedOut"], true);
        EXPECT_EQ(doc["local"], true);
        EXPECT_FALSE(SSO::TokenStorage(target).GetToken());
        EXPECT_TRUE(cloud().requestLog().empty()) << cloud().requestLog().dump();
    }
    EXPECT_TRUE(sessionValid(domain(), token)) << "the session was ended on the server";

    // Nothing stored: nothing to do, which is no failure.
    const auto again = kivo({"--domain", domain(), "logout", "--local"});
    // With nothing stored, logout --local still succeeds and says so.
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("No token stored"), std::string::npos) << again.out;
}

TEST_F(KivoScriptingTest, DebugLogsEachRequestAndAnswerWithoutTheToken)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    // A request line is the method and an https address on some lowercase host of the domain,
    // optionally followed by a bracketed part such as the redacted token header.
    const std::regex request(R"(kivo: > (GET|HEAD|POST) https://[a-z-]+\.)" + domain() + R"(/\S*( \[.*\])?)");
    const std::regex answer(R"(kivo: < (\d{3}|failed \(.*\)) (GET|HEAD|POST) https://\S+ \d+ ms)");
    // Debug output is switched on either by the --debug option or by KIVO_DEBUG=1, and both must
    // give the same log.
    for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--domain", domain(), "--debug", "status"}, {}},
             {{"--domain", domain(), "status"}, {{"KIVO_DEBUG", "1"}}}}) {
        SCOPED_TRACE(joined(args));
        const auto r = kivo(args, env);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        size_t requests = 0, answers = 0;
        std::istringstream lines(r.err);
        // Every line of standard error must be either a request or an answer; any other line fails
        // the test.
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_match(line, request))
                ++requests;
            else if (std::regex_match(line, answer))
                ++answers;
            else
                ADD_FAILURE() << "unexpected line: " << line;
        }
        // Each request must be matched by one answer line, whether it is a status code or a
        // failure.
        EXPECT_GE(requests, 4u) << r.err; // probe, session, identity, sites
        EXPECT_EQ(requests, answers) << r.err;
        // The HEAD probe and the GET of the same proxy address are logged separately.
        EXPECT_NE(r.err.find("> HEAD https://proxy." + domain() + "/session/current/info"), std::string::npos);
        EXPECT_NE(r.err.find("< 200 GET https://proxy." + domain() + "/session/current/info"), std::string::npos);
        EXPECT_NE(r.err.find("KivoCloud-Token: <redacted>"), std::string::npos) << r.err;
    }
    // Without it standard error stays quiet.
    EXPECT_EQ(kivo({"--domain", domain(), "status"}, {{"KIVO_DEBUG", "0"}}).err, "");
}

TEST_F(KivoScriptingTest, DomainsUseChangesTheCurrentDomainOfKnownDomainsOnly)
{
    const std::string token = issue();
    SSO::TokenStorage(domain()).SetToken(token);
    // The stored domain starts outside the list, and the asset entry is there to show that
    // unrelated preferences survive the rewrite.
    writePrefs({{"domain", "kivocloud.example"}, {"domainList", {domain()}}, {"asset", {{"uri", "kivo://keep"}}}});
    // No window runs here: the preferences take the domain.
    const auto r = kivo({"--json", "domains", "use", QV::toUpper(domain())}, {{"DBUS_SESSION_BUS_ADDRESS", ""}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = document(r.out);
    EXPECT_EQ(doc["current"], domain());
    EXPECT_EQ(doc["through"], "preferences");
    const auto prefs = nlohmann::json::parse(QV::readFileContent(prefsPath()));
    EXPECT_EQ(prefs["domain"], domain());
    EXPECT_EQ(prefs["asset"]["uri"], "kivo://keep") << "the rest of the preferences stays";
    // A later command with no --domain picks up the new current domain and its stored token.
    EXPECT_EQ(kivo({"token"}).out, token + "\n") << "later commands use it";

    // A domain outside the deployment would get the token: refused, and nothing changes.
    const std::string before = QV::readFileContent(prefsPath());
    // One name is unknown and one is not a domain at all; both give 2 and leave the file byte for
    // byte as it was.
    for (const std::string& refused : {std::string("evil.example"), std::string("not a domain")}) {
        const auto no = kivo({"domains", "use", refused}, {{"DBUS_SESSION_BUS_ADDRESS", ""}});
        EXPECT_EQ(no.exitCode, 2) << refused;
        EXPECT_EQ(QV::readFileContent(prefsPath()), before) << refused;
    }
}

TEST_F(KivoScriptingTest, KivoDomainIsTheDefaultAndStillMeetsTheKnownDomainRule)
{
    const std::string token = issue();
    SSO::TokenStorage(domain()).SetToken(token);
    // KIVO_DOMAIN stands in for --domain when no option is given.
    const auto status = kivo({"--json", "status"}, {{"KIVO_DOMAIN", domain()}});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(document(status.out)["domain"], domain());

    // A foreign domain gets neither a request nor the token.
    SSO::TokenStorage("evil.example").SetToken(token);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"status"}, {"token", "--check"}, {"exec", "sh", "-c", "echo \"$KIVO_TOKEN\""}}) {
        const auto r = kivo(args, {{"KIVO_DOMAIN", "evil.example"}});
        EXPECT_EQ(r.exitCode, 2) << joined(args);
        EXPECT_EQ(r.out, "") << joined(args);
        EXPECT_NE(r.err.find("refused: \"evil.example\""), std::string::npos) << r.err;
    }
}

// Times from the platform come out in RFC 3339 UTC whatever form they came in; text that is no time stays as sent.
TEST_F(KivoScriptingTest, SessionTimesComeOutInUtc)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    // Offsets are applied, so 20:20:22+02:00 becomes 18:20:22Z and 16:50:22.250-0130 becomes
    // 18:20:22.250Z, keeping the fraction; the two numeric forms must reach the same Z time;
    // "yesterday" and the one-digit "+2:00" offset come back unchanged.
    const std::vector<std::pair<std::string, std::string>> times{
        {"2025-12-14T20:20:22+02:00", "2025-12-14T18:20:22Z"},
        {"2025-12-14T16:50:22.250-0130", "2025-12-14T18:20:22.250Z"},
        {"2025-12-14T18:20:22Z", "2025-12-14T18:20:22Z"},
        {"1765736422000", "2025-12-14T18:20:22Z"},
        {"1765736422", "2025-12-14T18:20:22Z"},
        {"yesterday", "yesterday"},
        {"2025-12-14T18:20:22+2:00", "2025-12-14T18:20:22+2:00"},
    };
    nlohmann::json sessions = nlohmann::json::array();
    // Both time fields get the same input, so each conversion is checked twice; the ids keep the
    // entries apart.
    for (size_t i = 0; i < times.size(); ++i)
        sessions.push_back({{"id", "s-" + std::to_string(i)},
                            {"logTag", "t"},
                            {"creationTime", times[i].first},
                            {"refreshTime", times[i].first}});
    // The override makes the proxy answer the sessions request with this list instead of the real
    // sessions.
    cloud().addOverride({{"label", "proxy"}, {"path", "/user/my/sessions"}, {"status", 200}, {"body", sessions}});
    const auto r = kivo({"--domain", domain(), "--json", "sessions"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto listed = document(r.out)["sessions"];
    // The count must match before comparing by index, which also requires kivo to keep the
    // platform's order.
    ASSERT_EQ(listed.size(), times.size()) << r.out;
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(listed[i]["creationTime"], times[i].second) << times[i].first;
        EXPECT_EQ(listed[i]["refreshTime"], times[i].second) << times[i].first;
    }
}
