// kivo status, kivo token, the common options and the usage rules, against the local platform.
#include "tests/cli/KivoTestFixture.h"

#include "cloudapi/Factory.h"
#include "cloudapi/ServiceAvailability.h"
#include "sso/TokenStorage.h"

#include <algorithm>

namespace {

// One row of the status table: each field pairs a setup choice for the target domain with what
// `kivo status --json` must then report.
struct StatusCase {
    const char* name;
    // None leaves no token stored, Valid stores a freshly issued one, and Invalidated stores one
    // that the test cloud is then told to reject, which the table expects to show up as a 401.
    enum Token { None, Valid, Invalidated } token;
    bool unreachable; // a domain on a closed port
    bool trustCa; // CURL_CA_BUNDLE names the platform's CA
    // The expected process exit status; the table uses 0 for signed in, 4 for not signed in, and 1
    // when the server cannot be reached or its certificate is not trusted.
    int exitCode;
    // Expected value of server.available; when false, the document must carry server.error as a
    // string in place of the server header.
    bool available;
    const char* stderrText; // expected in standard error (empty: nothing at all)
};

} // namespace

TEST_F(KivoTest, StatusReportsEachSignInStateWithItsExitCode)
{
    // A localhost address on a port taken from closedPort(), so connections to it fail; the
    // expected message "Cannot reach proxy.localhost:" shows that kivo contacts the domain with
    // "proxy." in front.
    const std::string unreachable = "localhost:" + std::to_string(closedPort());
    addToDomainList({unreachable});
    const StatusCase cases[] = {
        {"no token", StatusCase::None, false, true, 4, true, ""},
        {"valid session", StatusCase::Valid, false, true, 0, true, ""},
        {"invalidated token (401)", StatusCase::Invalidated, false, true, 4, true, "answered 401"},
        {"unreachable domain", StatusCase::Valid, true, true, 1, false, "Cannot reach proxy.localhost:"},
        {"untrusted certificate", StatusCase::Valid, false, false, 1, false, "certificate not trusted"},
    };
    // Each row runs against either the live test domain or the unreachable one, so each sets up
    // its own token state first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = c.unreachable ? unreachable : domain();
        SSO::TokenStorage storage(target);
        // Deleting first makes every row start from no stored token, whatever an earlier row left;
        // without it the "no token" row would find the previous row's token.
        storage.DeleteToken();
        if (c.token != StatusCase::None) {
            const std::string token = issue();
            if (c.token == StatusCase::Invalidated)
                cloud().setTokenValid(token, false);
            ASSERT_TRUE(storage.SetToken(token));
        }
        std::map<std::string, std::string> env;
        // The fixture environment normally points CURL_CA_BUNDLE at the platform's CA; emptying it
        // is what the untrusted row expects to end in "certificate not trusted".
        if (!c.trustCa)
            env["CURL_CA_BUNDLE"] = "";
        const auto r = kivo({"--domain", target, "status", "--json"}, env);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty stderrText means standard error must be entirely empty, not merely free of some
        // text.
        if (*c.stderrText)
            EXPECT_NE(r.err.find(c.stderrText), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
        // The JSON document is expected on standard output for every row, including those that
        // exit with 1 or 4.
        const auto doc = document(r.out);
        EXPECT_EQ(doc["domain"], target);
        EXPECT_EQ(doc["tokenFile"], SSO::TokenStorage::FilePathForDomain(target));
        EXPECT_EQ(doc["tokenStored"], c.token != StatusCase::None);
        // signedIn follows the exit code: only a row that exits 0 counts as signed in.
        EXPECT_EQ(doc["signedIn"], c.exitCode == 0);
        EXPECT_EQ(doc["server"]["available"], c.available);
        if (c.available)
            EXPECT_EQ(doc["server"]["header"], "kivo-devcloud/1.0");
        else
            EXPECT_TRUE(doc["server"]["error"].is_string());
        // The session takes one of three shapes: null without a token, full details when signed
        // in, or an invalid marker otherwise.
        if (c.token == StatusCase::None) {
            EXPECT_TRUE(doc["session"].is_null());
        } else if (c.exitCode == 0) {
            EXPECT_EQ(doc["session"]["login"], "alice");
            EXPECT_EQ(doc["session"]["email"], "alice@acme.example");
            EXPECT_FALSE(doc["session"]["sessionId"].get<std::string>().empty());
            EXPECT_EQ(doc["organization"]["id"], "100001");
            EXPECT_EQ(doc["organization"]["name"], "Acme Print");
            ASSERT_FALSE(doc["orraSites"].empty());
            EXPECT_EQ(doc["orraSites"][0]["name"], "acme-jobs");
        } else {
            EXPECT_EQ(doc["session"]["valid"], false);
            // Status is 401 for the invalidated token and 0 in the unreachable and
            // untrusted-certificate rows.
            EXPECT_EQ(doc["session"]["status"], c.token == StatusCase::Invalidated ? 401 : 0);
            EXPECT_TRUE(doc["organization"].is_null());
        }
    }
}

// Standard output here is a pipe, so the human format must contain no escape bytes and must keep
// labels and values lined up.
TEST_F(KivoTest, StatusHumanOutputIsAlignedAndPlainOffTerminal)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    const auto r = kivo({"--domain", domain(), "status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "colour on a pipe";
    // Every value starts in the same column.
    size_t column = std::string::npos;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // The value starts at the first non-blank after the first colon; for "Login:  alice" the
        // colon is at 5 and the value at 8. A line with no colon gives npos + 1, which wraps to 0
        // and so searches from the start of the line.
        const size_t valueAt = line.find_first_not_of(' ', line.find(':') + 1);
        // The first line fixes the reference column that every later line must match.
        if (column == std::string::npos)
            column = valueAt;
        EXPECT_EQ(valueAt, column) << line;
    }
    for (const char* text :
         {"Domain:", "Token:", "stored", "Server:", "kivo-devcloud/1.0", "Session:", "valid", "Login:", "alice",
          "E-mail:", "Session ID:", "Organization:", "Acme Print (100001)", "Orra sites:", "acme-jobs"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " missing from\n" << r.out;
}

TEST_F(KivoTest, StatusColoursOnATerminalOrWhenForcedAndNeverWithNoColor)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    // The full command line, run directly for the pipe rows and joined into a single string for
    // script, whose -c takes one command.
    const std::vector<std::string> status{KIVO_CLI_BIN, "--domain", domain(), "status"};
    // script(1) gives the child a terminal.
    const std::string command = joined(status);
    struct Case {
        const char* name;
        bool terminal;
        std::map<std::string, std::string> env;
        bool colour;
    };
    // Rules covered: a non-empty NO_COLOR turns colour off, an empty one counts as unset,
    // CLICOLOR_FORCE=1 forces colour on a pipe while 0 does not, and NO_COLOR beats
    // CLICOLOR_FORCE.
    const Case cases[] = {
        {"terminal", true, {}, true},
        {"terminal, NO_COLOR=1", true, {{"NO_COLOR", "1"}}, false},
        {"terminal, empty NO_COLOR", true, {{"NO_COLOR", ""}}, true},
        {"pipe", false, {}, false},
        {"pipe, CLICOLOR_FORCE=1", false, {{"CLICOLOR_FORCE", "1"}}, true},
        {"pipe, CLICOLOR_FORCE=0", false, {{"CLICOLOR_FORCE", "0"}}, false},
        {"pipe, CLICOLOR_FORCE=1 and NO_COLOR=1", false, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the fixture environment and overlays only the row's variables.
        auto env = mEnv;
        for (const auto& [name, value] : c.env)
            env[name] = value;
        // script -q runs quietly, -e passes on the child's exit code, -c gives the command, and
        // /dev/null discards the typescript file, so the child sees a terminal while its output
        // still arrives in r.out.
        const auto r = c.terminal ? clitest::run({"script", "-qec", command, "/dev/null"}, env)
                                  : clitest::run(status, env);
        expectNoSecret({"status"}, r.out, r.err);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // Colour is detected by the green SGR sequence.
        EXPECT_EQ(r.out.find("\033[32m") != std::string::npos, c.colour) << r.out;
        if (!c.colour) {
            // Without colour there must be no escape byte at all, not just no green.
            EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
        }
    }
}

TEST_F(KivoTest, TokenPrintsTheStoredTokenAloneOrFailsOnStandardError)
{
    auto none = kivo({"--domain", domain(), "token"});
    // A missing token exits 4, the same not-signed-in code as status, and writes only to standard
    // error, so capturing the output gets an empty string.
    EXPECT_EQ(none.exitCode, 4);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "kivo: no token stored for " + domain() + " (sign in with: kivo login)\n");

    const std::string token = issue("bob");
    ASSERT_TRUE(SSO::TokenStorage(domain()).SetToken(token));
    const auto stored = kivo({"--domain", domain(), "token"});
    EXPECT_EQ(stored.exitCode, 0);
    // When a token is stored, standard output holds the token and a newline and nothing else.
    EXPECT_EQ(stored.out, token + "\n");
    EXPECT_EQ(stored.err, "");

    // "{}" is what a sign-out leaves behind.
    ASSERT_TRUE(SSO::TokenStorage(domain()).DeleteToken());
    EXPECT_EQ(kivo({"--domain", domain(), "token"}).exitCode, 4);
}

TEST_F(KivoTest, DomainDefaultsToTheAppsCurrentDomainThenTheFirstBuiltIn)
{
    const std::string token = issue();
    SSO::TokenStorage(domain()).SetToken(token);
    // No option, preferences or KIVO_DOMAIN are set here, so kivo falls back to kivocloud.example,
    // where no token exists; the message names that domain.
    auto first = kivo({"token"});
    EXPECT_EQ(first.exitCode, 4);
    EXPECT_EQ(first.err, "kivo: no token stored for kivocloud.example (sign in with: kivo login)\n");

    // The app preferences' current domain becomes the default when no option is given.
    writePrefs({{"domain", domain()}, {"domainList", {domain()}}});
    const auto fromPrefs = kivo({"token"});
    EXPECT_EQ(fromPrefs.exitCode, 0) << fromPrefs.err;
    EXPECT_EQ(fromPrefs.out, token + "\n");
    // The option wins over the stored domain.
    EXPECT_EQ(kivo({"--domain", "us.kivocloud.example", "token"}).exitCode, 4);

    // KIVO_DOMAIN comes between the two; an empty one counts as unset.
    writePrefs({{"domain", "us.kivocloud.example"}, {"domainList", {domain()}}});
    const auto fromEnvironment = kivo({"token"}, {{"KIVO_DOMAIN", domain()}});
    EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
    EXPECT_EQ(fromEnvironment.out, token + "\n");
    // An empty KIVO_DOMAIN falls through to the preference domain us.kivocloud.example, which has
    // no token, hence 4.
    EXPECT_EQ(kivo({"token"}, {{"KIVO_DOMAIN", ""}}).exitCode, 4);
    // The option overrides KIVO_DOMAIN even when KIVO_DOMAIN names the domain that holds the
    // token.
    EXPECT_EQ(kivo({"--domain", "us.kivocloud.example", "token"}, {{"KIVO_DOMAIN", domain()}}).exitCode, 4);
}

TEST_F(KivoTest, UsageErrorsExitWithTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string says; // the whole of standard error, when given
    };
    // Builds the whole expected standard error for a rejected --domain value.
    const auto invalid = [](const std::string& why) { return "kivo: invalid domain: " + why + "\n"; };
    // The first five rows check only the exit code, the empty output and the prefix; the domain
    // rows check the full message. The rejected ports are out of range (99999), carry a leading
    // zero (0443) or are empty.
    const std::vector<Case> cases{
        {{"--json"}, ""},
        {{"no-such-command"}, ""},
        {{"status", "--no-such-option"}, ""},
        {{"status", "extra"}, ""},
        {{"--domain"}, ""},
        {{"--domain", "evil.example/x?", "token"}, invalid("'evil.example/x?' is not a host name")},
        {{"--domain", "user@evil.example", "status"}, invalid("'user@evil.example' is not a host name")},
        {{"--domain", "a..b", "token"}, invalid("'a..b' is not a host name")},
        {{"--domain", "-a.example", "token"}, invalid("'-a.example' is not a host name")},
        {{"--domain", "localhost:99999", "token"}, invalid("'localhost:99999' has no valid port")},
        {{"--domain", "localhost:0443", "token"}, invalid("'localhost:0443' has no valid port")},
        {{"--domain", "localhost:", "status"}, invalid("'localhost:' has no valid port")},
    };
    for (const auto& c : cases) {
        const auto r = kivo(c.args);
        EXPECT_EQ(r.exitCode, 2) << joined(c.args) << "\n" << r.err;
        EXPECT_EQ(r.out, "") << joined(c.args);
        // rfind with position 0 works as a starts-with test.
        EXPECT_EQ(r.err.rfind("kivo: ", 0), 0u) << joined(c.args) << "\n" << r.err;
        if (!c.says.empty()) {
            EXPECT_EQ(r.err, c.says) << joined(c.args);
        }
    }
}

TEST_F(KivoTest, HelpAndVersion)
{
    const auto help = kivo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // "4 not signed in" checks that the help text documents the exit code.
    for (const char* text : {"status", "token", "--domain", "--json", "--version", "4 not signed in"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    // A bare kivo shows the same help.
    const auto bare = kivo({});
    EXPECT_EQ(bare.exitCode, 0);
    // A bare kivo must print the help byte for byte and exit 0 with nothing on standard error.
    EXPECT_EQ(bare.out, help.out);
    EXPECT_EQ(bare.err, "");
    for (const char* command : {"status", "token"}) {
        const auto sub = kivo({command, "--help"});
        EXPECT_EQ(sub.exitCode, 0) << command;
        EXPECT_NE(sub.out.find(command), std::string::npos) << sub.out;
    }
    const auto version = kivo({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kivo ") + KIVO_VERSION + "\n");
}

TEST_F(KivoTest, LinksNoWidgetsGtkOrWebKit)
{
    // ldd lists the shared libraries the binary loads; each check below is a plain substring match
    // on that list.
    const auto ldd = clitest::run({"ldd", KIVO_CLI_BIN}, mEnv);
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
    // The positive check ensures that an empty or broken ldd output cannot make the absence checks
    // pass.
    EXPECT_NE(ldd.out.find("libQt6Core"), std::string::npos) << ldd.out;
    // Nor D-Bus, which only `kivo domains use` needs (from a module it loads): eight libraries at every start.
    for (const char* library :
         {"Widgets", "libQt6Gui", "gtk", "gdk", "webkit", "javascriptcore", "libX11", "libQt6DBus", "libdbus"})
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << " in\n" << ldd.out;
}
