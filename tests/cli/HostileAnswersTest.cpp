// kivo against answers a hostile or broken platform may send: no crash, no raw terminal control on its output.
#include "sso/TokenStorage.h"
#include "tests/cli/KivoTestFixture.h"
#include "tests/support/HostileAnswers.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <cstring>

namespace {

// Runs `args` with standard output and error on a terminal (a pseudo-terminal in raw mode, so that the bytes read
// are the bytes written) and returns what the terminal received; exitCode -1 when it did not exit normally.
clitest::Result runOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    clitest::ExecArgs exec(args, env);

    termios raw{};
    ::cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, &size);
    if (pid == 0) {
        ::execve(exec.argv()[0], exec.argv(), exec.envp());
        ::_exit(127);
    }
    clitest::Result result;
    if (pid < 0)
        return result;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO once the program and its terminal are gone
        result.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// The colour codes kivo itself writes on a terminal.
std::string withoutOwnColours(std::string text)
{
    for (const char* code : {"\x1b[32m", "\x1b[33m", "\x1b[31m", "\x1b[2m", "\x1b[0m"}) {
        for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at))
            text.erase(at, std::strlen(code));
    }
    return text;
}

std::string around(const std::string& text, size_t at)
{
    return nlohmann::json(text.substr(at < 40 ? 0 : at - 40, 80)).dump();
}

} // namespace

TEST_F(KivoTest, HostileAnswersNeitherCrashKivoNorReachTheTerminalRaw)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    for (const auto& c : testsupport::hostileAnswers()) {
        SCOPED_TRACE(c.name);
        cloud().clearOverrides();
        nlohmann::json spec = c.answer;
        spec["label"] = c.label;
        spec["path"] = c.path;
        spec["match"] = "exact";
        cloud().addOverride(spec);

        const std::vector<std::vector<std::string>> runs{
            {"api", c.label, c.path}, {"api", "-i", c.label, c.path}, {"--json", "api", c.label, c.path}, {"status"},
            {"--json", "status"},     {"--debug", "status"},
        };
        for (const auto& args : runs) {
            std::vector<std::string> full{"--domain", domain()};
            full.insert(full.end(), args.begin(), args.end());
            const bool json = args.front() == "--json";

            const auto piped = kivo(full);
            // 4: the platform refused the token (the 401 case).
            EXPECT_TRUE(piped.exitCode == 0 || piped.exitCode == 1 || piped.exitCode == 4)
                << joined(args) << " exit " << piped.exitCode;
            for (const std::string* stream : {&piped.out, &piped.err}) {
                const size_t at = testsupport::findTerminalControl(*stream);
                EXPECT_EQ(at, std::string::npos) << joined(args) << ": " << around(*stream, at);
            }
            if (json && !piped.out.empty()) {
                EXPECT_TRUE(parsed(piped.out).is_object()) << joined(args);
            }

            std::vector<std::string> argv{KIVO_CLI_BIN};
            argv.insert(argv.end(), full.begin(), full.end());
            auto env = mEnv;
            env["TERM"] = "xterm";
            const auto terminal = runOnTerminal(argv, env);
            expectNoSecret(full, terminal.out, "");
            EXPECT_EQ(terminal.exitCode, piped.exitCode) << joined(args) << " on a terminal";
            const std::string shown = withoutOwnColours(terminal.out);
            const size_t at = testsupport::findTerminalControl(shown);
            EXPECT_EQ(at, std::string::npos) << joined(args) << " on a terminal: " << around(shown, at);
        }
    }
}

// What the hostile text becomes: visible escapes, the same on every human-readable line.
TEST_F(KivoTest, ServerTextIsShownWithVisibleEscapes)
{
    SSO::TokenStorage(domain()).SetToken(issue());
    const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J\\x1b[H\\u009b31mred\\x7f";
    for (const auto& c : testsupport::hostileAnswers()) {
        if (std::string(c.name) == "controls in login, e-mail and session ID") {
            nlohmann::json spec = c.answer;
            spec["label"] = c.label;
            spec["path"] = c.path;
            cloud().addOverride(spec);
        }
    }
    const auto status = kivo({"--domain", domain(), "status"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("alice" + shown + "\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(shown + "@example\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("sess" + shown + "\n"), std::string::npos) << status.out;

    // JSON output keeps the text, escaped as JSON escapes it.
    const auto json = kivo({"--domain", domain(), "--json", "status"});
    EXPECT_EQ(parsed(json.out)["session"]["login"], "alice" + testsupport::kTerminalControls) << json.out;

    // A body that is not JSON goes out as it came off a terminal, and escaped on one.
    cloud().clearOverrides();
    cloud().addOverride({{"label", "color"},
                         {"path", "/hello/v0"},
                         {"contentType", "text/plain"},
                         {"body", "hi" + testsupport::kTerminalControls}});
    const auto body = kivo({"--domain", domain(), "api", "color", "/hello/v0"});
    EXPECT_EQ(body.out, "hi" + testsupport::kTerminalControls);
    std::vector<std::string> argv{KIVO_CLI_BIN, "--domain", domain(), "api", "color", "/hello/v0"};
    EXPECT_EQ(runOnTerminal(argv, mEnv).out, "hi" + shown + "\n");
}
