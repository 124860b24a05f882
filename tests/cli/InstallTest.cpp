// What `kivo` installs: the executable, its man page and its bash completion, and that they agree with --help.
#include "tests/cli/KivoTestFixture.h"

#include "helpers/QVFiles.h"

#include <regex>

namespace {

// Command names and their own options as `kivo --help` / `kivo CMD --help` list them.
std::map<std::string, std::vector<std::string>> helpCommands(const std::map<std::string, std::string>& env)
{
    std::map<std::string, std::vector<std::string>> commands;
    const auto help = clitest::run({KIVO_CLI_BIN, "--help"}, env);
    const auto at = help.out.find("Subcommands:");
    std::istringstream lines(help.out.substr(at == std::string::npos ? help.out.size() : at));
    std::string line;
    std::getline(lines, line);
    const std::regex entry(R"(^  ([a-z]+) )");
    const std::regex option(R"((--[a-z][a-z-]*|-[A-Za-z]\b))");
    for (; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, entry))
            break;
        const std::string name = m[1];
        auto& options = commands[name];
        const auto sub = clitest::run({KIVO_CLI_BIN, name, "--help"}, env);
        std::istringstream subLines(sub.out);
        for (std::string s; std::getline(subLines, s);) {
            if (s.rfind("  -", 0) != 0)
                continue;
            for (auto it = std::sregex_iterator(s.begin(), s.end(), option); it != std::sregex_iterator(); ++it) {
                const std::string o = (*it)[1];
                if (o != "-h" && o != "--help")
                    options.push_back(o);
            }
        }
    }
    return commands;
}

} // namespace

class KivoInstallTest : public KivoTest {
protected:
    void SetUp() override
    {
        KivoTest::SetUp();
        // Only the rules of the cli folder: the rest of the tree need not be built.
        const auto install = clitest::run({"cmake", "-DCMAKE_INSTALL_PREFIX=" + mData->file("prefix"), "-P",
                                           std::string(KIVO_BUILD_DIR) + "/cli/cmake_install.cmake"},
                                          mEnv);
        ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
        mPrefix = mData->file("prefix");
    }

    // COMPREPLY of the installed completion for a command line that ends where the cursor is.
    std::string complete(const std::string& line)
    {
        auto env = mEnv;
        env["PATH"] = mPrefix + "/bin:" + env["PATH"];
        const std::string script = "source '" + mPrefix +
                                   "/share/bash-completion/completions/kivo'\n"
                                   "eval \"COMP_WORDS=($LINE)\"\n"
                                   "[[ \"$LINE\" == *' ' ]] && COMP_WORDS+=('')\n"
                                   "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                                   "_kivo\n"
                                   "echo \"${COMPREPLY[*]}\"\n";
        env["LINE"] = line;
        const auto r = clitest::run({"bash", "--norc", "-c", script}, env);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string out = r.out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    std::string manPage()
    {
        const auto text = clitest::run({"gzip", "-dc", mPrefix + "/share/man/man1/kivo.1.gz"}, mEnv);
        EXPECT_EQ(text.exitCode, 0) << text.err;
        return text.out;
    }

    std::string mPrefix;
};

TEST_F(KivoInstallTest, InstallsTheProgramItsManPageAndItsCompletion)
{
    for (const char* file : {"bin/kivo", "share/man/man1/kivo.1.gz", "share/bash-completion/completions/kivo"})
        EXPECT_TRUE(QV::fileExists(mPrefix + "/" + file)) << file;
    const auto version = clitest::run({mPrefix + "/bin/kivo", "--version"}, mEnv);
    EXPECT_EQ(version.out, std::string("kivo ") + KIVO_VERSION + "\n");

    if (QV::fileExists("/usr/bin/groff")) {
        const auto groff = clitest::run({"groff", "-man", "-ww", "-z"}, mEnv, manPage());
        EXPECT_EQ(groff.exitCode, 0);
        EXPECT_EQ(groff.err, "") << "man page warnings";
    }
}

TEST_F(KivoInstallTest, ManPageAndCompletionKnowEveryCommandAndOption)
{
    const auto commands = helpCommands(mEnv);
    ASSERT_EQ(commands.size(), 9u);
    const std::string man = manPage();
    const std::string completion = QV::readFileContent(mPrefix + "/share/bash-completion/completions/kivo");
    for (const auto& [name, options] : commands) {
        // Each command is the tag of its own paragraph.
        EXPECT_TRUE(std::regex_search(man, std::regex("\\n\\.TP\\n\\.BR? " + name + "[ \\n]")))
            << name << " not in the man page";
        EXPECT_NE(completion.find(name), std::string::npos) << name << " not in the completion";
        for (const auto& option : options) {
            // Long options are written with escaped hyphens in roff.
            std::string roff;
            for (const char c : option)
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(man.find(roff), std::string::npos) << name << " " << option << " not in the man page";
            if (option.rfind("--", 0) != 0 || option == "--method" || option == "--header" || option == "--data" ||
                option == "--include")
                continue; // the short forms are completed
            EXPECT_NE(completion.find(option), std::string::npos) << name << " " << option;
        }
    }
}

TEST_F(KivoInstallTest, CompletionOffersCommandsOptionsAndValues)
{
    writePrefs({{"domain", domain()}, {"domainList", {domain()}}});
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"kivo st", "status"},
        {"kivo --json lo", "login logout"},
        {"kivo logout --", "--domain --json --help --all"},
        {"kivo domains --c", "--check"},
        {"kivo api -X P", "POST PUT PATCH"},
        {"kivo api -H 'X: y' i", "iam"},
        {"kivo api proxy ", ""},
        {"kivo --domain localh", ""}, // filled in below
    };
    for (const auto& c : cases) {
        const std::string line = c.line;
        const std::string expected = line == "kivo --domain localh" ? domain() : c.expected;
        EXPECT_EQ(complete(line), expected) << line;
    }
}
