// What `kivo` installs: the executable, its man page and its completions, and that they agree with --help.
#include "tests/cli/KivoTestFixture.h"

#include "helpers/QVFiles.h"

#include <regex>

namespace {

// Command names and their own options as `kivo --help` / `kivo CMD --help` list them.
std::map<std::string, std::vector<std::string>> helpCommands(const std::map<std::string, std::string>& env)
{
    // Parses `kivo --help` from the "Subcommands:" heading on; without that heading the substring
    // starts at the end, no lines are read and the map stays empty.
    std::map<std::string, std::vector<std::string>> commands;
    const auto help = clitest::run({KIVO_CLI_BIN, "--help"}, env);
    const auto at = help.out.find("Subcommands:");
    std::istringstream lines(help.out.substr(at == std::string::npos ? help.out.size() : at));
    std::string line;
    // Skips the heading line itself, so the loop starts on the first command entry.
    std::getline(lines, line);
    // An entry is two spaces, a lower-case name and a space; the first line that does not match
    // ends the command list.
    const std::regex entry(R"(^  ([a-z]+) )");
    // Captures long options such as --with-token and one-letter short options such as -X; the word
    // boundary keeps -X from matching inside a longer word.
    const std::regex option(R"((--[a-z][a-z-]*|-[A-Za-z]\b))");
    for (; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, entry))
            break;
        const std::string name = m[1];
        auto& options = commands[name];
        // Each command's own help is read, and only its lines that begin with two spaces and a
        // hyphen are taken as option lines.
        const auto sub = clitest::run({KIVO_CLI_BIN, name, "--help"}, env);
        std::istringstream subLines(sub.out);
        for (std::string s; std::getline(subLines, s);) {
            if (s.rfind("  -", 0) != 0)
                continue;
            for (auto it = std::sregex_iterator(s.begin(), s.end(), option); it != std::sregex_iterator(); ++it) {
                const std::string o = (*it)[1];
                // -h and --help are left out, so each list holds only the command's own options.
                if (o != "-h" && o != "--help")
                    options.push_back(o);
            }
        }
    }
    return commands;
}

} // namespace

// Installs the cli folder's install rules into a fresh prefix inside each test's data folder
// before every test.
class KivoInstallTest : public KivoTest {
protected:
    void SetUp() override
    {
        // The base SetUp must run first, since it creates the data folder that
        // mData->file("prefix") points into.
        KivoTest::SetUp();
        // Only the rules of the cli folder: the rest of the tree need not be built.
        const auto install = clitest::run({"cmake", "-DCMAKE_INSTALL_PREFIX=" + mData->file("prefix"), "-P",
                                           std::string(KIVO_BUILD_DIR) + "/cli/cmake_install.cmake"},
                                          mEnv);
        // A failed install stops the test here, before mPrefix is set.
        ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
        mPrefix = mData->file("prefix");
    }

    // COMPREPLY of the installed completion for a command line that ends where the cursor is, typed in `folder`.
    std::string complete(const std::string& line, const std::string& folder = "/")
    {
        auto env = mEnv;
        // Puts the installed bin first on PATH, so any kivo the completion script runs is the
        // installed one.
        env["PATH"] = mPrefix + "/bin:" + env["PATH"];
        env["FOLDER"] = folder;
        // LINE is eval'd into COMP_WORDS so quotes and escaped spaces split as bash splits them. A
        // trailing space adds an empty word, so for "kivo completion " COMP_WORDS is (kivo
        // completion '') and COMP_CWORD is 2. _kivo then fills COMPREPLY, and its words are echoed
        // joined by spaces.
        const std::string script = "cd \"$FOLDER\" && source '" + mPrefix +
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
        // Drops echo's newline, so an empty COMPREPLY compares equal to "".
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    std::string manPage()
    {
        // The man page is installed gzip-compressed; gzip -dc writes the plain roff text to
        // standard output.
        const auto text = clitest::run({"gzip", "-dc", mPrefix + "/share/man/man1/kivo.1.gz"}, mEnv);
        EXPECT_EQ(text.exitCode, 0) << text.err;
        return text.out;
    }

    std::string mPrefix;
};

TEST_F(KivoInstallTest, InstallsTheProgramItsManPageAndItsCompletion)
{
    for (const char* file : {"bin/kivo", "share/man/man1/kivo.1.gz", "share/bash-completion/completions/kivo",
                             "share/zsh/vendor-completions/_kivo", "share/fish/vendor_completions.d/kivo.fish"})
        EXPECT_TRUE(QV::fileExists(mPrefix + "/" + file)) << file;
    const auto version = clitest::run({mPrefix + "/bin/kivo", "--version"}, mEnv);
    EXPECT_EQ(version.out, std::string("kivo ") + KIVO_VERSION + "\n");

    // Runs only where groff is installed; -ww turns on all warnings and -z discards the output, so
    // anything on stderr is a warning.
    if (QV::fileExists("/usr/bin/groff")) {
        const auto groff = clitest::run({"groff", "-man", "-ww", "-z"}, mEnv, manPage());
        EXPECT_EQ(groff.exitCode, 0);
        EXPECT_EQ(groff.err, "") << "man page warnings";
    }
}

TEST_F(KivoInstallTest, ManPageAndCompletionKnowEveryCommandAndOption)
{
    const auto commands = helpCommands(mEnv);
    // helpCommands stops at the first line that is not an entry, so a layout change in --help
    // shows up here as a different count.
    ASSERT_EQ(commands.size(), 11u);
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
            // For example "--with-token" becomes "\-\-with\-token".
            for (const char c : option)
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(man.find(roff), std::string::npos) << name << " " << option << " not in the man page";
            // Short options, and the four long options whose short forms are completed, need not
            // appear in the completion script.
            if (option.rfind("--", 0) != 0 || option == "--method" || option == "--header" || option == "--data" ||
                option == "--include")
                continue; // the short forms are completed
            EXPECT_NE(completion.find(option), std::string::npos) << name << " " << option;
        }
    }
}

TEST_F(KivoInstallTest, CompletionOffersCommandsOptionsAndValues)
{
    // With the platform's domain in the preferences, the two "localh" cases below expect domain()
    // as their only offer.
    writePrefs({{"domain", domain()}, {"domainList", {domain()}}});
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"kivo st", "status"},
        {"kivo --json lo", "login logout"},
        {"kivo logout --", "--help --domain --json --debug --all --local"},
        {"kivo login --w", "--with-token"},
        {"kivo token --", "--help --domain --json --debug --check"},
        {"kivo domains u", "use"},
        {"kivo completion ", "bash zsh fish"},
        {"kivo exec -- kivo-no-such-comm", ""},
        {"kivo exec kiv", "kivo"}, // the command's name, then its own words
        {"kivo --json exec -- kiv", "kivo"},
        {"kivo --domain localh", ""}, // filled in below
        {"kivo domains use localh", ""}, // filled in below
        {"kivo domains --c", "--check"},
        {"kivo api -X P", "POST PUT PATCH"},
        {"kivo api -H 'X: y' i", "iam"},
        {"kivo api proxy ", ""},
        {"kivo api -X", "-X"},
    };
    for (const auto& c : cases) {
        const std::string line = c.line;
        // Any line containing "localh" expects domain() in place of its table entry.
        const std::string expected = line.find("localh") != std::string::npos ? domain() : c.expected;
        EXPECT_EQ(complete(line), expected) << line;
    }
}

TEST_F(KivoInstallTest, CompletionQuotesFileNamesWithSpaces)
{
    // Holds a file and a folder whose names have spaces. complete() cds into this folder, so names
    // come back backslash-escaped, and the folder comes back with a trailing slash.
    const std::string folder = mData->file("bodies");
    std::filesystem::create_directories(folder + "/sub dir");
    std::ofstream(folder + "/my query.json") << "{}";
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"kivo api -d @my", "@my\\ query.json"},
        {"kivo api --data @my\\ q", "@my\\ query.json"},
        {"kivo api -d @sub", "@sub\\ dir/"},
        {"kivo api -d my", ""}, // an inline body is not a file
    };
    for (const auto& c : cases)
        EXPECT_EQ(complete(c.line, folder), c.expected) << c.line;
}

// The scripts are the built kivo's own output; each shell that is installed must load its script cleanly.
TEST_F(KivoInstallTest, CompletionScriptsLoadInEveryShell)
{
    // Each command loads the script from its path argument: $0 for bash and zsh, and $argv[1] for
    // fish after the "--".
    struct Shell {
        const char* name;
        std::vector<std::string> command;
    };
    const std::string share = mPrefix + "/share";
    const Shell shells[] = {
        {"bash",
         {"bash", "--norc", "-c", "set -e; source \"$0\"; complete -p kivo",
          share + "/bash-completion/completions/kivo"}},
        {"zsh",
         {"zsh", "-f", "-c", "autoload -Uz compinit && compinit -u -D && source \"$0\" && whence -w _kivo",
          share + "/zsh/vendor-completions/_kivo"}},
        {"fish",
         {"fish", "--no-config", "-c", "source $argv[1]; and complete -C 'kivo api -X P'", "--",
          share + "/fish/vendor_completions.d/kivo.fish"}},
    };
    // Points HOME at the test's data folder and puts the installed kivo first on PATH.
    auto env = mEnv;
    env["HOME"] = mData->path();
    env["PATH"] = mPrefix + "/bin:" + env["PATH"];
    size_t loaded = 0;
    for (const auto& shell : shells) {
        SCOPED_TRACE(shell.name);
        // Shells missing from both /usr/bin and /bin are skipped; loaded counts those that ran.
        if (!QV::fileExists(std::string("/usr/bin/") + shell.name) &&
            !QV::fileExists(std::string("/bin/") + shell.name))
            continue; // not installed here
        ++loaded;
        const auto r = clitest::run(shell.command, env);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // A script that loads but prints anything on stderr fails as well.
        EXPECT_EQ(r.err, "");
        if (std::string(shell.name) == "fish") {
            // complete -C shows what fish offers: the methods, each with its description.
            EXPECT_NE(r.out.find("POST\t"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("PATCH\t"), std::string::npos) << r.out;
        }
    }
    // At least one shell must have run, or the test would pass without checking anything.
    EXPECT_GE(loaded, 1u);
}

// zsh completes in a real interactive zsh (on a pseudo-terminal of its own): each line typed with a Tab must
// offer the expected word.
TEST_F(KivoInstallTest, ZshCompletesCommandsOptionsAndValues)
{
    if (!QV::fileExists("/usr/bin/zsh") && !QV::fileExists("/bin/zsh"))
        GTEST_SKIP() << "zsh is not installed";
    struct Case {
        const char* line;
        const char* offers;
    };
    const Case cases[] = {
        {"kivo api -X P", "PATCH"},         {"kivo api ", "token-api"},       {"kivo completion ", "fish"},
        {"kivo logout --", "--local"},      {"kivo domains ", "domains use"}, {"kivo tok", "kivo token"},
        {"kivo login --w", "--with-token"},
    };
    // zpty starts an interactive zsh on its own pseudo-terminal. offers types a line plus Tab and
    // reads the output up to 400 times at 0.05 s (about 20 s) until the expected word appears,
    // then prints "ok LINE". It reports an error if the output holds zsh error text, and Ctrl-U
    // clears the line before the next case.
    std::string script = "zmodload zsh/zpty\n"
                         "zpty z zsh -f -i\n"
                         "zpty -w z 'PS1=\"> \"; fpath=(\"$COMPLETIONS\" $fpath); autoload -Uz compinit; "
                         "compinit -u -D'\n"
                         "offers() {\n"
                         "  local out='' chunk i\n"
                         "  zpty -w -n z \"$1\"$'\\t'\n"
                         "  for ((i = 0; i < 400; i++)); do\n"
                         "    while zpty -rt z chunk; do out+=$chunk; done\n"
                         "    [[ $out == *\"$2\"* ]] && { print -r -- \"ok $1\"; break; }\n"
                         "    sleep 0.05\n"
                         "  done\n"
                         "  [[ $out == *'not found'* || $out == *'(eval)'* || $out == *'_arguments:'* ]] && "
                         "print -r -- \"error $1: $out\"\n"
                         "  zpty -w -n z $'\\C-u'\n"
                         "}\n";
    // Each line and word is wrapped in single quotes; none of the cases contains one.
    for (const auto& c : cases)
        script += "offers '" + std::string(c.line) + "' '" + c.offers + "'\n";
    // Deletes the pseudo-terminal so the inner zsh ends.
    script += "zpty -d z\n";
    auto env = mEnv;
    env["HOME"] = mData->path();
    env["PATH"] = mPrefix + "/bin:" + env["PATH"];
    env["COMPLETIONS"] = mPrefix + "/share/zsh/vendor-completions";
    const auto r = clitest::run({"zsh", "-f", "-c", script}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Every case must have printed its "ok" line in the script's output.
    for (const auto& c : cases)
        EXPECT_NE(r.out.find(std::string("ok ") + c.line + "\n"), std::string::npos) << c.line << "\n" << r.out;
    // No case may have printed an "error" line.
    EXPECT_EQ(r.out.find("error "), std::string::npos) << r.out;
}
