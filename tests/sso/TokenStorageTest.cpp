/*
 * Tests the per-domain token file and the tables that decide its name. A token is stored by XORing
 * each byte with the machine ID byte at the same position modulo its length, base64-encoding the
 * result and writing it as the token member of a JSON object, next to processName and timestamp.
 * The file lives at mode 0600 in folders of mode 0700 under the data home. Writes go through a
 * temporary file that is then put in place. Reads refuse control characters, folders with a
 * problem, FIFOs, links and malformed JSON, and report all of these as no token. Further tests
 * cover how domains map to identity provider hosts and hence to shared files, and how the built-in
 * domain families and the override file are read.
 */
#include "SsoTestSupport.h"

#include "helpers/Base64.h"
#include "helpers/DeploymentConfig.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "helpers/QVStrings.h"
#include "sso/GetOktaForDomain.h"
#include "sso/TokenStorage.h"
#include "tests/support/Files.h"
#include "tests/support/FolderTrust.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

using testsupport::modeOf;
using testsupport::writeRaw;

class TokenStorageTest : public ::testing::Test {
protected:
    // Gives each test its own XDG_DATA_HOME, so FilePathForDomain and every TokenStorage built in
    // the test resolve inside it.
    ssotest::TempDataHome home;
};

TEST_F(TokenStorageTest, RoundTripsArbitraryBytes)
{
    // The scrambling key; the tests rebuild stored files by hand with key[i % key.size()].
    const std::string key = QV::machineID();
    ASSERT_FALSE(key.empty());
    // Every byte but the control characters, which a token must not hold (see below).
    std::string allBytes;
    // Bytes 0x20 to 0xFF without 0x7F: 223 bytes.
    for (int i = 0x20; i < 256; ++i) {
        if (i != 0x7f)
            allBytes.push_back(static_cast<char>(i));
    }
    std::string keyEcho = key; // every byte equals the key byte at its position: scrambles to zeros
    std::string mixed = "a" + key.substr(1, 5) + "z";
    std::string longToken;
    // Every third byte equals the key byte at its position and so scrambles to zero; the others
    // scramble to 0x5A. The 5000 bytes wrap around the key many times.
    for (int i = 0; i < 5000; ++i)
        longToken.push_back(static_cast<char>(key[i % key.size()] ^ (i % 3 == 0 ? 0 : 0x5A)));

    SSO::TokenStorage storage("kivocloud.example");
    for (const std::string& token :
         {std::string("abc"), std::string(), allBytes, keyEcho, keyEcho + keyEcho, mixed, longToken}) {
        // Each SetToken overwrites the file the previous one wrote, and GetToken reads back from
        // that file, including the empty token.
        ASSERT_TRUE(storage.SetToken(token));
        const auto back = storage.GetToken();
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, token);
    }
}

// Control characters could end a header line the token is put on: never stored, never read.
TEST_F(TokenStorageTest, TokensWithControlCharactersAreRefusedAndReadAsNoToken)
{
    SSO::TokenStorage storage("kivocloud.example");
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    ASSERT_TRUE(storage.SetToken("good-token"));
    // Snapshot used to prove that a refused write leaves the file byte for byte as it was.
    const std::string before = QV::readFileContent(path);
    const std::string key = QV::machineID();
    // Covers CR/LF, lone LF and CR, an embedded NUL (built with an explicit length), tab, ESC, DEL
    // and leading NULs.
    const std::string cases[] = {
        "abc\r\nX-Injected: 1", "abc\n", "abc\r", std::string("a\0b", 3), "a\tb", "a\x1b[31m", "a\x7f",
        std::string("\0\0x", 3)};
    for (const std::string& token : cases) {
        SCOPED_TRACE(::testing::PrintToString(token));
        EXPECT_FALSE(storage.SetToken(token));
        EXPECT_NE(storage.LastError().find("control characters"), std::string::npos) << storage.LastError();
        EXPECT_EQ(QV::readFileContent(path), before) << "the old file stays";
        EXPECT_EQ(storage.GetToken(), std::optional<std::string>("good-token"));

        // Written by another program: no token.
        std::string scrambled = token;
        for (size_t i = 0; i < scrambled.size(); ++i)
            scrambled[i] = static_cast<char>(scrambled[i] ^ key[i % key.size()]);
        writeRaw(path, "{\"token\": \"" + QV::base64_encode(scrambled) + "\"}");
        EXPECT_FALSE(storage.GetToken().has_value());
        // Puts the good file back so the next case again starts from "good-token".
        writeRaw(path, before);
    }
    EXPECT_TRUE(storage.SetToken("next-token"));
    // A successful SetToken clears the previous LastError.
    EXPECT_EQ(storage.LastError(), "");
}

TEST_F(TokenStorageTest, FoldersOthersControlAreNeitherReadNorWritten)
{
    const std::string kivo = home.path() + "/Kivo";
    const std::string sso = kivo + "/SSO";
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    // Writes a real token first, so any read or write that slipped past a spoiled folder would
    // show up.
    ASSERT_TRUE(SSO::TokenStorage("kivocloud.example").SetToken("planted-or-not"));
    const std::string before = QV::readFileContent(path);
    for (const testsupport::SpoiledFolder& c : testsupport::spoiledFolders(kivo, sso)) {
        SCOPED_TRACE(c.what);
        c.spoil();
        SSO::TokenStorage storage("kivocloud.example");
        // The problem is found when the storage is built and names the spoiled folder, followed by
        // a space and the reason.
        const std::string problem = storage.Problem();
        EXPECT_NE(problem.find(c.folder + " "), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_FALSE(storage.GetToken().has_value());
        EXPECT_FALSE(storage.SetToken("new-token"));
        // SetToken reports that same problem as its error, word for word.
        EXPECT_EQ(storage.LastError(), problem);
        EXPECT_FALSE(storage.DeleteToken());
        // Watching reads nothing either.
        storage.SetTokenChangedCallback([](std::optional<std::string>) {});
        c.mend();
        // The file is unchanged after mending, so none of the calls above wrote to it.
        EXPECT_EQ(QV::readFileContent(path), before);
    }
    // Once the folders are mended, a new storage has no problem and reads the token again.
    SSO::TokenStorage mended("kivocloud.example");
    EXPECT_EQ(mended.Problem(), "");
    EXPECT_EQ(mended.GetToken(), std::optional<std::string>("planted-or-not"));
}

TEST_F(TokenStorageTest, AFifoOrALinkInPlaceOfTheFileIsNoTokenAndNoWait)
{
    SSO::TokenStorage storage("kivocloud.example");
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    // Writes another domain's file, which the link made further down points at.
    ASSERT_TRUE(SSO::TokenStorage("other.example").SetToken("elsewhere"));

    // Opening a FIFO without a writer would block for ever.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Returning at all proves the FIFO was not opened for reading; otherwise the test would hang.
    EXPECT_FALSE(storage.GetToken().has_value());
    storage.SetTokenChangedCallback([](std::optional<std::string>) {});
    // A write replaces the FIFO with a regular file.
    ASSERT_TRUE(storage.SetToken("replaces-the-fifo"));
    EXPECT_EQ(storage.GetToken(), std::optional<std::string>("replaces-the-fifo"));

    fs::remove(path);
    fs::create_symlink(SSO::TokenStorage::FilePathForDomain("other.example"), path);
    // The link target is a valid token file, so a link that was followed would return "elsewhere".
    EXPECT_FALSE(storage.GetToken().has_value()) << "a link is not followed";
}

TEST_F(TokenStorageTest, AFullDiskIsReportedAndKeepsTheOldFile)
{
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    ASSERT_TRUE(SSO::TokenStorage("kivocloud.example").SetToken("old-token"));
    const std::string before = QV::readFileContent(path);

    // In a child whose files may not grow past 16 bytes, as on a full disk.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the child runs this. SIGXFSZ is ignored so that writing past RLIMIT_FSIZE fails with
    // EFBIG ("File too large") instead of killing the process. The new file's JSON is well over 16
    // bytes.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SSO::TokenStorage storage("kivocloud.example");
        const bool stored = storage.SetToken("new-token-that-does-not-fit");
        const std::string error = storage.LastError();
        (void)!::write(pipeEnds[1], error.data(), error.size());
        ::_exit(stored ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string error;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "SetToken reports the failure";
    // The error names the file path and includes the system's message.
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(QV::readFileContent(path), before);
    EXPECT_EQ(SSO::TokenStorage("kivocloud.example").GetToken(), std::optional<std::string>("old-token"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home.path() + "/Kivo/SSO"))
        left.push_back(entry.path().string());
    // Only the token file is left: the temporary file written beside it was removed after the
    // failed write.
    EXPECT_EQ(left, std::vector<std::string>{path}) << "no temporary file is left";
}

TEST_F(TokenStorageTest, FileLayoutAndPermissions)
{
    SSO::TokenStorage storage("kivocloud.example");
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    // kivocloud.example is filed under its identity provider host, login.kivoid.example, not under
    // its own name.
    EXPECT_EQ(path, home.path() + "/Kivo/SSO/login.kivoid.example.SSOToken.json.txt");
    // Building the storage creates the folders at 0700 but no file.
    EXPECT_FALSE(QV::fileExists(path)) << "the constructor creates no file";
    EXPECT_EQ(modeOf(home.path() + "/Kivo"), 0700u);
    EXPECT_EQ(modeOf(home.path() + "/Kivo/SSO"), 0700u);

    ASSERT_TRUE(storage.SetToken("abc"));
    const std::string text = QV::readFileContent(path);
    std::string scrambled = "abc";
    const std::string key = QV::machineID();
    for (size_t i = 0; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ key[i % key.size()]);
    // The members are written in a fixed order and indentation, so the test can compare the prefix
    // and suffix exactly and measure the timestamp between them.
    const std::string prefix = "{\n    \"processName\": \"" + QV::currentExecutableName() +
                               "\",\n    \"timestamp\": \"";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    const std::string suffix = "\",\n    \"token\": \"" + QV::base64_encode(scrambled) + "\"\n}";
    ASSERT_GE(text.size(), prefix.size() + suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    EXPECT_EQ(text.size() - prefix.size() - suffix.size(), 24u) << "ctime form without its line end";
    // The plain token does not appear in the file.
    EXPECT_EQ(text.find("abc"), std::string::npos);
    EXPECT_EQ(modeOf(path), 0600u);

    ASSERT_TRUE(storage.DeleteToken());
    // Deleting writes an empty object in place of the file rather than removing it, and keeps mode
    // 0600.
    EXPECT_EQ(QV::readFileContent(path), "{}");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(storage.GetToken().has_value());

    // Nothing but the token file is left behind by the atomic writes.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.path() + "/Kivo/SSO"))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(TokenStorageTest, ReplacesAWorldReadableFileWithAPrivateOne)
{
    SSO::TokenStorage storage("kivocloud.example");
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    writeRaw(path, "{}");
    ::chmod(path.c_str(), 0666);
    ASSERT_TRUE(storage.SetToken("abc"));
    // The 0666 mode of the old file is not carried over: the write yields a file at 0600.
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(TokenStorageTest, DomainsWithOneIdentityProviderShareOneFile)
{
    // eu and us map to one provider host and so share one file; stage maps to the preview host and
    // has a separate file.
    SSO::TokenStorage eu("kivocloud.example");
    SSO::TokenStorage us("us.kivocloud.example");
    SSO::TokenStorage stage("stage.kivocloud.example");
    ASSERT_TRUE(eu.SetToken("shared-token"));
    EXPECT_EQ(us.GetToken(), std::optional<std::string>("shared-token"));
    EXPECT_FALSE(stage.GetToken().has_value()) << "test domains use the preview provider's file";

    SSO::TokenStorage dev("cur.kivodev.example");
    SSO::TokenStorage secondBrandDev("next.aurodev.example");
    // Development domains of both brands map to one host, so a token set for one is read by the
    // other.
    ASSERT_TRUE(secondBrandDev.SetToken("dev-token"));
    EXPECT_EQ(dev.GetToken(), std::optional<std::string>("dev-token"));
}

TEST_F(TokenStorageTest, FileNameOfUnknownDomainsAndCase)
{
    const std::string folder = home.path() + "/Kivo/SSO/";
    // A domain with no table match is filed under its own name.
    EXPECT_EQ(SSO::TokenStorage::FilePathForDomain("intranet.corp"), folder + "intranet.corp.SSOToken.json.txt");
    // Matching ignores case, so an upper-case production domain still gets the provider's file
    // name.
    EXPECT_EQ(SSO::TokenStorage::FilePathForDomain("EU.KIVOCLOUD.Example"),
              folder + "login.kivoid.example.SSOToken.json.txt");
    // A domain read from the preferences must not reach outside the token folder.
    EXPECT_EQ(SSO::TokenStorage::FilePathForDomain("../../evil"), folder + ".._.._evil.SSOToken.json.txt");
    SSO::TokenStorage odd("../x");
    ASSERT_TRUE(odd.SetToken("t"));
    // A storage for such a domain writes its file inside the token folder.
    EXPECT_TRUE(QV::fileExists(folder + ".._x.SSOToken.json.txt"));
}

TEST_F(TokenStorageTest, MalformedFilesGiveNoToken)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const std::string garbage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\x00\x01", 20);
    // A token is found only in a top-level object with a string token member, in valid UTF-8
    // throughout, with no comment and no text after the object.
    const std::vector<Case> cases = {
        {"array", "[\"token\", \"abc\"]"},
        {"number", "42"},
        {"string", "\"abc\""},
        {"null", "null"},
        {"object without token", "{\"processName\": \"x\", \"timestamp\": \"y\"}"},
        {"token is a number", "{\"token\": 5}"},
        {"token is null", "{\"token\": null}"},
        {"token is an object", "{\"token\": {\"token\": \"YWJj\"}}"},
        {"token nested deeper", "{\"data\": {\"token\": \"YWJj\"}}"},
        {"invalid UTF-8 inside the token", "{\"token\": \"YW\xff\xfeJj\"}"},
        {"invalid UTF-8 elsewhere", "{\"note\": \"\xc3\x28\", \"token\": \"YWJj\"}"},
        {"binary garbage", garbage},
        {"empty", ""},
        {"truncated", "{\"token\": \"YWJj"},
        {"trailing garbage", "{\"token\": \"YWJj\"} x"},
        {"comment", "/* c */ {\"token\": \"YWJj\"}"},
    };
    SSO::TokenStorage storage("kivocloud.example");
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    for (const auto& c : cases) {
        writeRaw(path, c.content);
        EXPECT_FALSE(storage.GetToken().has_value()) << c.name;
    }

    fs::remove(path);
    EXPECT_FALSE(storage.GetToken().has_value()) << "missing file";
    fs::create_directory(path);
    EXPECT_FALSE(storage.GetToken().has_value()) << "a folder in the file's place";
    // SetToken does not replace a folder in the file's place, DeleteToken fails too, and the
    // folder survives both.
    EXPECT_FALSE(storage.SetToken("abc")) << "cannot replace a folder";
    EXPECT_FALSE(storage.DeleteToken());
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(TokenStorageTest, AcceptsOtherMembersAndEmptyToken)
{
    SSO::TokenStorage storage("kivocloud.example");
    const std::string path = SSO::TokenStorage::FilePathForDomain("kivocloud.example");
    const std::string key = QV::machineID();
    std::string scrambled = "xyz";
    for (size_t i = 0; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ key[i % key.size()]);
    // Members other than token, before or after it, are ignored.
    writeRaw(path, "{\"zeta\": [1, 2], \"token\": \"" + QV::base64_encode(scrambled) + "\", \"alpha\": {}}");
    EXPECT_EQ(storage.GetToken(), std::optional<std::string>("xyz"));
    writeRaw(path, "{\"token\": \"\"}");
    // An empty token member gives an empty token, not none.
    EXPECT_EQ(storage.GetToken(), std::optional<std::string>(""));
}

TEST_F(TokenStorageTest, MissingFoldersAreCreatedPrivateAndWritesFailQuietly)
{
    // An unusable data folder (a file in its place): nothing can be created, nothing crashes.
    const std::string blocker = home.path() + "/blocker";
    writeRaw(blocker, "x");
    // With a plain file as XDG_DATA_HOME, the folders cannot be created; every call fails and
    // returns false or no token.
    testsupport::ScopedEnv blocked("XDG_DATA_HOME", blocker);
    SSO::TokenStorage storage("kivocloud.example");
    EXPECT_FALSE(storage.SetToken("abc"));
    EXPECT_FALSE(storage.DeleteToken());
    EXPECT_FALSE(storage.GetToken().has_value());
}

TEST(IdentityProviderTable, EveryBuiltInDomainMatchesARowAndTestRowsComeFirst)
{
    const auto& domains = Deployment::builtInDomains();
    // 14 built-in domains and 6 table rows; the default domain is the first of the list.
    ASSERT_EQ(domains.size(), 14u);
    EXPECT_EQ(Deployment::defaultDomain(), domains.front());
    const auto& table = Deployment::identityProviderTable();
    ASSERT_EQ(table.size(), 6u);
    for (const auto& d : domains)
        EXPECT_FALSE(SSO::GetOktaForDomain(d).empty()) << d;
    for (const auto& d : domains)
        EXPECT_TRUE(QV::endsWith(d, ".example")) << d;
    // Test domains: production domain with one more label in front, yet their own provider.
    const std::string& prodEU = domains[0];
    const std::string& secondBrandProdEU = domains[2];
    const std::string& testEU = domains[3];
    const std::string& secondBrandTestEU = domains[4];
    EXPECT_TRUE(QV::endsWith(testEU, "." + prodEU));
    // Exactly one extra label in front. With stage.kivocloud.example over kivocloud.example, for
    // example, the first dot is at index 5, and 23 - 17 - 1 = 5.
    EXPECT_EQ(testEU.find('.'), testEU.size() - prodEU.size() - 1);
    EXPECT_TRUE(QV::endsWith(secondBrandTestEU, "." + secondBrandProdEU));
    // Test domains match rows 0 and 1, the preview host, although they also end in a production
    // suffix. So rows are checked in order, and test rows come before production rows.
    EXPECT_EQ(SSO::GetOktaForDomain(testEU), table[0].host);
    EXPECT_EQ(SSO::GetOktaForDomain(secondBrandTestEU), table[1].host);
    EXPECT_EQ(SSO::GetOktaForDomain(prodEU), table[2].host);
    EXPECT_EQ(SSO::GetOktaForDomain(domains[1]), table[2].host);
    EXPECT_EQ(SSO::GetOktaForDomain(secondBrandProdEU), table[3].host);
    // Rows come in pairs for the two brands, and each pair shares one host.
    EXPECT_EQ(table[0].host, table[1].host);
    EXPECT_EQ(table[2].host, table[3].host);
    EXPECT_EQ(table[4].host, table[5].host);
    EXPECT_NE(table[0].host, table[2].host);
    EXPECT_EQ(SSO::GetOktaForDomain("nothing.test"), "");
    EXPECT_EQ(SSO::GetOktaForDomain(""), "");
}

// The token file of every domain the product ships with keeps its name; look-alike hosts get none of them.
TEST(IdentityProviderTable, SuffixesMatchOnALabelBoundary)
{
    const std::string preview = "login.preview.kivoid.example";
    const std::string production = "login.kivoid.example";
    const std::string emea = "login.emea.kivoid.example";
    struct Case {
        std::string domain;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"kivocloud.example", production},
        {"us.kivocloud.example", production},
        {"aurocloud.example", production},
        {"us.aurocloud.example", production},
        {"stage.kivocloud.example", preview},
        {"stage.aurocloud.example", preview},
        {"cur.kivodev.example", emea},
        {"next.kivodev.example", emea},
        {"future.kivodev.example", emea},
        {"ci.kivodev.example", emea},
        {"cur.aurodev.example", emea},
        {"next.aurodev.example", emea},
        {"future.aurodev.example", emea},
        {"ci.aurodev.example", emea},
        {"qa0.kivodev.example", emea},
        {"qa1.kivodev.example", emea},
        {"qa2.kivodev.example", emea},
        {"qa3.kivodev.example", emea},
        {"STAGE.KivoCloud.Example", preview},
        {"x.stage.kivocloud.example", preview},
        // Look-alikes: a plain text suffix, not a label of the platform.
        {"evilkivocloud.example", ""},
        {"evil-kivocloud.example", ""},
        {"evilstage.kivocloud.example", production},
        {"xkivodev.example", ""},
        {"kivocloud.example.evil.test", ""},
        {"kivocloud.example:8443", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SSO::GetOktaForDomain(c.domain), c.host) << c.domain;

    // The table above names every domain that ships.
    std::set<std::string> named;
    // Every shipped domain, from the built-in list and from all three families, must appear in the
    // cases above.
    for (const Case& c : cases)
        named.insert(c.domain);
    const auto& families = Deployment::builtInDomainFamilies();
    const std::vector<std::string> domains = Deployment::builtInDomains();
    for (const auto* list : {&domains, &families.production, &families.development, &families.preProduction})
        for (const std::string& d : *list)
            EXPECT_TRUE(named.count(d)) << d;
}

TEST(DomainFamilies, MembersInTheBuiltInListAreTheSameValues)
{
    const auto& domains = Deployment::builtInDomains();
    const auto& f = Deployment::builtInDomainFamilies();
    // Families hold 4, 12 and 2 domains.
    ASSERT_EQ(f.production.size(), 4u);
    ASSERT_EQ(f.development.size(), 12u);
    ASSERT_EQ(f.preProduction.size(), 2u);
    // The first three production entries are built-in domains 0 to 2, and the pre-production pair
    // is built-in domains 3 and 4.
    EXPECT_EQ(std::vector<std::string>(f.production.begin(), f.production.begin() + 3),
              std::vector<std::string>(domains.begin(), domains.begin() + 3));
    EXPECT_EQ(f.preProduction, std::vector<std::string>({domains[3], domains[4]}));
    // Built-in development entries: four main-brand clusters, two of the second brand, QA 0 to 2.
    const std::vector<std::string> devInList(f.development.begin() + 4, f.development.begin() + 10);
    // Development entries 4 to 9 are built-in domains 5 to 10, and development entries 0 to 2 are
    // built-in domains 11 to 13.
    EXPECT_EQ(devInList, std::vector<std::string>(domains.begin() + 5, domains.begin() + 11));
    EXPECT_EQ(std::vector<std::string>(f.development.begin(), f.development.begin() + 3),
              std::vector<std::string>(domains.begin() + 11, domains.end()));
    for (const auto& d : domains) {
        int families = 0;
        for (const auto* fam : {&f.production, &f.development, &f.preProduction})
            families += std::count(fam->begin(), fam->end(), d) ? 1 : 0;
        // Each built-in domain belongs to exactly one family.
        EXPECT_EQ(families, 1) << d;
    }
    for (const auto* fam : {&f.production, &f.development, &f.preProduction})
        for (const auto& d : *fam)
            EXPECT_FALSE(SSO::GetOktaForDomain(d).empty()) << d;
}

TEST(DomainFamilies, ScanListAndTestOverrides)
{
    const auto& f = Deployment::builtInDomainFamilies();
    // A domain in a family yields its whole family; any other domain yields only itself, with case
    // compared exactly.
    EXPECT_EQ(Deployment::scanDomainsFor(f.preProduction[1]), f.preProduction);
    EXPECT_EQ(Deployment::scanDomainsFor(f.development[7]), f.development);
    EXPECT_EQ(Deployment::scanDomainsFor("elsewhere.test"), std::vector<std::string>{"elsewhere.test"});
    EXPECT_EQ(Deployment::scanDomainsFor("KIVOCLOUD.EXAMPLE"), std::vector<std::string>{"KIVOCLOUD.EXAMPLE"})
        << "exact comparison";

    // Replaces the families with production {a, b}, no development and pre-production {c} until
    // the reset. Meanwhile a real production domain is no longer in any family.
    Deployment::setFamiliesForTesting({{"a.localhost", "b.localhost"}, {}, {"c.localhost"}});
    EXPECT_EQ(Deployment::scanDomainsFor("b.localhost"), std::vector<std::string>({"a.localhost", "b.localhost"}));
    EXPECT_EQ(Deployment::scanDomainsFor(f.production[0]), std::vector<std::string>{f.production[0]});
    Deployment::resetFamiliesForTesting();
    EXPECT_EQ(Deployment::scanDomainsFor(f.production[0]), f.production);

    ssotest::TempDataHome dir;
    const std::string file = dir.path() + "/override.json";
    writeRaw(file, R"({"families": {"development": ["x.localhost", "y.localhost"], "production": 3},
                      "updateFeedURL": "http://127.0.0.1:1234/feed"})");
    // Held in an optional so the override can end before the scope does.
    std::optional<testsupport::ScopedEnv> overrideFile;
    overrideFile.emplace("KIVO_DEPLOYMENT_OVERRIDE", file);
    // A key of the wrong type causes the whole file to be ignored, so the feed URL also falls back
    // to its default.
    EXPECT_EQ(Deployment::domainFamilies().development, f.development) << "a key of the wrong type skips the file";
    EXPECT_EQ(Deployment::updateFeedURL(), "https://downloads.kivocloud.example/kivoSSO/linux/");
    writeRaw(file, R"({"families": {"development": ["x.localhost", "y.localhost"]},
                      "updateFeedURL": "http://127.0.0.1:1234/feed",
                      "developmentDelayURL": "http://127.0.0.1:1/delay/10"})");
    // A valid file replaces the families key whole, so production becomes empty. The feed URL gets
    // a trailing slash added.
    EXPECT_EQ(Deployment::domainFamilies().development, std::vector<std::string>({"x.localhost", "y.localhost"}));
    EXPECT_TRUE(Deployment::domainFamilies().production.empty()) << "the families key is replaced whole";
    EXPECT_EQ(Deployment::updateFeedURL(), "http://127.0.0.1:1234/feed/");
    EXPECT_EQ(Deployment::developmentDelayURL(), "http://127.0.0.1:1/delay/10");
    {
        testsupport::ScopedEnv feed("KIVO_UPDATE_FEED_URL", "http://127.0.0.1:99/f/");
        // feedFileURL appends the file name to the feed URL, which here comes from
        // KIVO_UPDATE_FEED_URL rather than from the override file.
        EXPECT_EQ(Deployment::feedFileURL("P4_CHANGELIST.txt"), "http://127.0.0.1:99/f/P4_CHANGELIST.txt");
    }
    writeRaw(file, "not json");
    // A file that does not parse is ignored, and the built-in families apply.
    EXPECT_EQ(Deployment::domainFamilies().development, f.development);
    overrideFile.reset();
    // With the override gone, this URL is built from the default domain.
    EXPECT_EQ(Deployment::developmentInvalidTokenURL(),
              "https://proxy." + Deployment::defaultDomain() + "/session/current/info");
}

} // namespace
