/*
 * Tests Preferences, which keeps one JSON document in a file under the data home. loadPrefs
 * applies the stored domain list, domain and asset to window state, the getters and setters edit
 * per-domain entries in memory, and savePrefs writes the whole document back. The fixture points
 * the data home at a temporary folder and writes raw file content before each load. The tests
 * cover broken or non-object files, damaged entries, token storage, the recent-token list, age
 * texts, extreme times, and folders with wrong ownership or permissions.
 */
#include "app/Preferences.h"

#include "helpers/DeploymentConfig.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"
#include "tests/support/Files.h"
#include "tests/support/FolderTrust.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

namespace {

using json = nlohmann::json;

using testsupport::modeOf;
using testsupport::writeRaw;

class PreferencesTest : public ::testing::Test {
protected:
    // The file path is fixed relative to the data home, so tests can write and read it directly.
    PreferencesTest() : home(dataHome.path()), path(home + "/Kivo/kivoSSO.app/kivoSSO_Prefs.json.txt") {}

    // Loads `content` as the file into fresh window state.
    Preferences loadFrom(const std::string& content)
    {
        Preferences::ensurePrefsDir();
        writeRaw(path, content);
        Preferences prefs;
        // Window state is reset to the built-in defaults, so after the load it shows only what the
        // file applied.
        domain = Deployment::defaultDomain();
        domainList = Deployment::builtInDomains();
        asset.reset();
        // The callback gets the stored asset URI only when loading reaches a valid one; otherwise
        // asset stays empty.
        prefs.loadPrefs(domain, domainList, [this](const std::string& uri) { asset = uri; });
        return prefs;
    }

    json savedDocument() { return json::parse(QV::readFileContent(path)); }

    testsupport::TempDataHome dataHome;
    std::string home;
    std::string path;
    std::string domain;
    std::vector<std::string> domainList;
    std::optional<std::string> asset;
};

TEST_F(PreferencesTest, DomainListStopsAtTheFirstNonString)
{
    const std::string builtIn = Deployment::builtInDomains()[2];
    // Loading stops at 7. The first entry is already built in, so nothing is added, and
    // "third.localhost" after the 7 is never read.
    auto prefs = loadFrom(R"({"domainList": [")" + builtIn + R"(", 7, "third.localhost"], "domain": "x.localhost"})");
    EXPECT_EQ(domainList.size(), Deployment::builtInDomains().size()) << "the built-in entry is not added twice";

    loadFrom(R"({"domainList": ["new.localhost", 7, "third.localhost"]})");
    ASSERT_EQ(domainList.size(), Deployment::builtInDomains().size() + 1);
    EXPECT_EQ(domainList.back(), "new.localhost");
    EXPECT_EQ(domain, Deployment::defaultDomain());
}

TEST_F(PreferencesTest, LoadAppliesDomainAndAssetAndSaveWritesAllDomains)
{
    auto prefs = loadFrom(R"({"domainList": [")" + Deployment::defaultDomain() +
                          R"(", "added.localhost"], "domain": "added.localhost",
                              "asset": {"uri": "https://repo.added.localhost/Content/v0/N1"},
                              "otherApp": {"keep": [1, 2, 3]}})");
    EXPECT_EQ(domain, "added.localhost");
    EXPECT_EQ(asset, std::optional<std::string>("https://repo.added.localhost/Content/v0/N1"));
    // Saving keeps keys it does not own, such as "otherApp", and writes the full domain list with
    // the default domain first and the added one last.
    ASSERT_TRUE(prefs.savePrefs(domain, domainList, asset));

    const json doc = savedDocument();
    EXPECT_EQ(doc["domainList"].size(), Deployment::builtInDomains().size() + 1);
    EXPECT_EQ(doc["domainList"][0], Deployment::defaultDomain());
    EXPECT_EQ(doc["domainList"].back(), "added.localhost");
    EXPECT_EQ(doc["otherApp"], json({{"keep", {1, 2, 3}}}));
    EXPECT_EQ(QV::readFileContent(path), doc.dump(4)) << "sorted keys, 4 spaces, no final line end";
    // The file and both folders above it are created private to the owner.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(home + "/Kivo/kivoSSO.app"), 0700u);
    EXPECT_EQ(modeOf(home + "/Kivo"), 0700u);
}

TEST_F(PreferencesTest, WrongTypesEndLoadingKeepingWhatWasApplied)
{
    // Keys are applied in order: domain list, domain, asset. The number in "domain" ends loading,
    // so the valid asset after it is never applied, while the list entry before it stays.
    loadFrom(R"({"domainList": ["a.localhost"], "domain": 5, "asset": {"uri": "u"}})");
    EXPECT_EQ(domainList.back(), "a.localhost");
    EXPECT_EQ(domain, Deployment::defaultDomain());
    EXPECT_FALSE(asset.has_value());

    // A domain applied before the bad asset URI is kept.
    loadFrom(R"({"domain": "d.localhost", "asset": {"uri": 3}})");
    EXPECT_EQ(domain, "d.localhost");
    EXPECT_FALSE(asset.has_value());
}

TEST_F(PreferencesTest, SavingWithNoAssetRemovesTheStoredOne)
{
    auto prefs = loadFrom(R"({"asset": {"uri": "https://repo.x/Content/v0/N"}})");
    ASSERT_TRUE(asset.has_value());
    ASSERT_TRUE(prefs.savePrefs(domain, domainList, std::nullopt));
    EXPECT_FALSE(savedDocument().contains("asset"));
    EXPECT_EQ(savedDocument()["domain"], domain);
}

TEST_F(PreferencesTest, InvalidFilesAreReplacedOnSave)
{
    // Empty text, a truncated object, trailing text after an object and non-UTF-8 bytes all load
    // as an empty object and leave the defaults. The next save writes a fresh document.
    for (const std::string& bad :
         std::vector<std::string>{"", "{", "{\"a\": 1} // note", std::string("\xff\xfe\0", 3)}) {
        auto prefs = loadFrom(bad);
        EXPECT_EQ(prefs.document(), json::object());
        EXPECT_EQ(domain, Deployment::defaultDomain());
        ASSERT_TRUE(prefs.savePrefs(domain, domainList, std::nullopt));
        EXPECT_EQ(savedDocument()["domain"], domain);
    }
}

TEST_F(PreferencesTest, NonObjectDocumentIsLeftAlone)
{
    // A valid document that is not an object is kept as loaded. Every setter refuses, getters
    // return empty results, and saving fails without touching the file.
    for (const std::string doc : {"[1, 2]", "42", "\"text\"", "null"}) {
        auto prefs = loadFrom(doc);
        EXPECT_EQ(prefs.document(), json::parse(doc));
        EXPECT_FALSE(prefs.setWorkingRepositoryPrefs("R", "", domain));
        EXPECT_FALSE(prefs.setStashedToken(domain, "tok"));
        EXPECT_FALSE(prefs.addRecentToken(domain, "tok"));
        prefs.updateRecentToken(domain, "tok", true, std::string("e@x"));
        EXPECT_EQ(prefs.getWorkingRepositoryPrefs("", domain), "");
        EXPECT_EQ(prefs.getStashedToken(domain), "");
        EXPECT_TRUE(prefs.getRecentTokens(domain).empty());
        EXPECT_FALSE(prefs.savePrefs(domain, domainList, std::nullopt));
        EXPECT_EQ(prefs.document(), json::parse(doc));
        EXPECT_EQ(QV::readFileContent(path), doc) << "the file is not touched";
    }
}

TEST_F(PreferencesTest, WorkingRepositoryAndStash)
{
    Preferences prefs;
    const std::string current = "cur.kivodev.example";
    // An empty domain argument falls back to the current domain, so "REPO1" set with "" lands
    // under current; a named domain is used directly.
    EXPECT_EQ(prefs.getWorkingRepositoryPrefs("", current), "");
    ASSERT_TRUE(prefs.setWorkingRepositoryPrefs("REPO1", "", current));
    ASSERT_TRUE(prefs.setWorkingRepositoryPrefs("REPO2", "other.localhost", current));
    EXPECT_EQ(prefs.getWorkingRepositoryPrefs("", current), "REPO1");
    EXPECT_EQ(prefs.getWorkingRepositoryPrefs(current, "x"), "REPO1");
    EXPECT_EQ(prefs.getWorkingRepositoryPrefs("other.localhost", current), "REPO2");

    ASSERT_TRUE(prefs.setStashedToken(current, "secret-token-123"));
    EXPECT_EQ(prefs.getStashedToken(current), "secret-token-123");
    EXPECT_EQ(prefs.getStashedToken(""), "") << "no fallback to the current domain";
    ASSERT_TRUE(prefs.setStashedToken("", "under-empty-key"));
    // The empty string is an ordinary stash key, separate from every named domain.
    EXPECT_EQ(prefs.getStashedToken(""), "under-empty-key");
    // Clearing stores an empty string and leaves the working repository in the same entry
    // untouched.
    ASSERT_TRUE(prefs.setStashedToken(current, ""));
    EXPECT_EQ(prefs.getStashedToken(current), "");
    EXPECT_EQ(prefs.document()[current]["workingRepository"], "REPO1");

    // A damaged entry is neither used nor overwritten.
    prefs.document()["broken.localhost"] = "not an object";
    // A domain entry that is not an object makes the setter fail and is left as it was; a
    // non-string workingRepository reads as empty.
    EXPECT_FALSE(prefs.setStashedToken("broken.localhost", "t"));
    EXPECT_EQ(prefs.document()["broken.localhost"], "not an object");
    prefs.document()[current]["workingRepository"] = 12;
    EXPECT_EQ(prefs.getWorkingRepositoryPrefs("", current), "");
}

TEST_F(PreferencesTest, StoredTokensAreScrambledAndLegacyClearOnesStillRead)
{
    const std::string domainName = "kivocloud.example";
    // Recent tokens are kept under the key that getOktaForDomain maps a domain to, while stashes
    // stay under the domain itself.
    const std::string idp = Preferences::getOktaForDomain(domainName);
    ASSERT_FALSE(idp.empty());
    {
        auto prefs = loadFrom(R"({")" + domainName + R"(": {"stashedToken": "legacy-stash-token"}, ")" + idp +
                              R"(": {"recentTokens": [{"token": "legacy-recent-token", "secondsSinceEpoch": 5}]}})");
        EXPECT_EQ(prefs.getStashedToken(domainName), "legacy-stash-token");
        ASSERT_EQ(prefs.getRecentTokens(domainName).size(), 1u);
        EXPECT_EQ(prefs.getRecentTokens(domainName)[0].first, "legacy-recent-token");
        ASSERT_TRUE(prefs.addRecentToken(domainName, "fresh-recent-token"));
        ASSERT_TRUE(prefs.setStashedToken("us.kivocloud.example", "fresh-stash-token"));
        // Saving rewrites every token in tagged form, including the legacy ones that were read in
        // clear.
        ASSERT_TRUE(prefs.savePrefs(domain, domainList, std::nullopt));
    }
    const std::string text = QV::readFileContent(path);
    for (const char* clear : {"legacy-stash-token", "legacy-recent-token", "fresh-recent-token", "fresh-stash-token"})
        EXPECT_EQ(text.find(clear), std::string::npos) << clear << " stored in clear";
    const json doc = json::parse(text);
    // Stored values start with the "xor64:" tag. The legacy recent token stays first, so the fresh
    // one is at index 1.
    EXPECT_EQ(doc[domainName]["stashedToken"].get<std::string>().rfind("xor64:", 0), 0u);
    EXPECT_EQ(doc[idp]["recentTokens"][1]["token"].get<std::string>().rfind("xor64:", 0), 0u);

    // Reloading the saved text gives the original tokens back. "us.kivocloud.example" shares its
    // recent-token key with "kivocloud.example", so it sees both records.
    auto prefs = loadFrom(text);
    EXPECT_EQ(prefs.getStashedToken(domainName), "legacy-stash-token");
    EXPECT_EQ(prefs.getStashedToken("us.kivocloud.example"), "fresh-stash-token");
    const auto recent = prefs.getRecentTokens("us.kivocloud.example");
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].first, "legacy-recent-token");
    EXPECT_EQ(recent[1].first, "fresh-recent-token");

    // Clear values that only look tagged are taken as they are.
    prefs.document()[domainName]["stashedToken"] = "xor64:not base64!";
    EXPECT_EQ(prefs.getStashedToken(domainName), "xor64:not base64!");
    prefs.document()[domainName]["stashedToken"] = "xor64:";
    EXPECT_EQ(prefs.getStashedToken(domainName), "xor64:");
}

TEST_F(PreferencesTest, WithoutAMachineKeyNoTokenIsStored)
{
    // With an empty constructor argument any non-empty token is refused, while clearing a stash
    // still succeeds.
    Preferences prefs("");
    EXPECT_FALSE(prefs.setStashedToken("d", "token"));
    EXPECT_FALSE(prefs.addRecentToken("d", "token"));
    EXPECT_TRUE(prefs.setStashedToken("d", "")) << "clearing the stash needs no key";
    EXPECT_EQ(prefs.document()["d"]["stashedToken"], "");
}

TEST_F(PreferencesTest, EleventhRecentTokenDropsTheOldest)
{
    Preferences prefs;
    const std::string d = "kivocloud.example";
    for (int i = 1; i <= 11; ++i)
        ASSERT_TRUE(prefs.addRecentToken(d, "token-" + std::to_string(i), 1000 + i));
    // The list keeps at most ten records and drops from the front, so after eleven adds "token-2"
    // is the oldest; the third argument to addRecentToken is the stored time.
    const auto list = prefs.getRecentTokens("us.kivocloud.example", 2000);
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front().first, "token-2");
    EXPECT_EQ(list.back().first, "token-11");
    // Adding an existing token appends a new record instead of moving the old one, so the oldest,
    // "token-2", is dropped as well.
    ASSERT_TRUE(prefs.addRecentToken(d, "token-11", 1500));
    EXPECT_EQ(prefs.getRecentTokens(d, 2000).size(), 10u);
    EXPECT_EQ(prefs.getRecentTokens(d, 2000).front().first, "token-3");
    EXPECT_TRUE(prefs.getRecentTokens("stage.kivocloud.example", 2000).empty()) << "another identity provider";

    // A damaged "recentTokens" is started afresh.
    prefs.document()[Preferences::getOktaForDomain(d)]["recentTokens"] = "junk";
    // A non-array "recentTokens" is replaced by a new list holding just this token.
    ASSERT_TRUE(prefs.addRecentToken(d, "t", 1));
    EXPECT_EQ(prefs.getRecentTokens(d, 2).size(), 1u);
}

TEST_F(PreferencesTest, UnknownDomainUsesTheEmptyKey)
{
    Preferences prefs;
    // A domain that getOktaForDomain does not know maps to the empty key, so unrelated unknown
    // domains share one list.
    ASSERT_TRUE(prefs.addRecentToken("intranet.corp", "tok-abcdefgh", 10));
    EXPECT_TRUE(prefs.document().contains(""));
    EXPECT_EQ(prefs.getRecentTokens("other.corp", 10).size(), 1u);
}

TEST_F(PreferencesTest, UpdateMarksOnlyTheFirstMatchingRecord)
{
    Preferences prefs;
    const std::string d = "qa1.kivodev.example";
    ASSERT_TRUE(prefs.addRecentToken(d, "dup-token-1234", 100));
    ASSERT_TRUE(prefs.addRecentToken(d, "dup-token-1234", 200));
    // Only the first record with this token, the one stored at time 100, is marked authenticated
    // and given the email.
    EXPECT_TRUE(prefs.updateRecentToken(d, "dup-token-1234", true, std::string("me@kivo.example")));
    EXPECT_FALSE(prefs.updateRecentToken(d, "not-there", false, std::nullopt));
    // The same answer again changes nothing, so the window need not write the file.
    EXPECT_FALSE(prefs.updateRecentToken(d, "dup-token-1234", true, std::string("me@kivo.example")));
    EXPECT_FALSE(prefs.updateRecentToken(d, "dup-token-1234", true, std::nullopt));
    auto list = prefs.getRecentTokens(d, 200);
    ASSERT_EQ(list.size(), 2u);
    // At now 200, the first record, added at 100, is 100 seconds old, giving "1mins 40secs ago";
    // the second, added at 200, reads "0secs ago". The leading mark appears only on records that
    // are not authenticated.
    EXPECT_EQ(list[0].second, "dup...1234, me@kivo.example, 1mins 40secs ago");
    EXPECT_EQ(list[1].second, "\xF0\x9F\x92\x94 dup...1234, , 0secs ago");

    // Changing the flag counts as a change, and the email already stored is kept when none is
    // passed.
    EXPECT_TRUE(prefs.updateRecentToken(d, "dup-token-1234", false, std::nullopt));
    list = prefs.getRecentTokens(d, 200);
    EXPECT_EQ(list[0].second, "\xF0\x9F\x92\x94 dup...1234, me@kivo.example, 1mins 40secs ago");
}

TEST_F(PreferencesTest, DisplayOfRecordsWithMissingOrDamagedFields)
{
    const std::string d = "kivocloud.example";
    auto prefs = loadFrom(R"({")" + Preferences::getOktaForDomain(d) + R"(": {"recentTokens": [
        {"token": "short"},
        "not a record",
        {"secondsSinceEpoch": 5},
        {"token": "abcdefgh", "isAuthenticated": true, "email": "a@b", "secondsSinceEpoch": 1000}
    ]}})");
    // Now is 400 days after time 1000. That is one 365-day year plus 35 days, so the last record
    // reads "1yrs 35days ago".
    const int64_t now = 1000 + 400LL * 86400;
    const auto list = prefs.getRecentTokens(d, now);
    // Records that are not objects or have no token are skipped, leaving two of the four.
    ASSERT_EQ(list.size(), 2u);
    const int64_t sinceEpoch = now;
    // A record without a time counts as time 0, so its age equals now. "short" is shown whole
    // because it has fewer than eight characters.
    EXPECT_EQ(list[0].second, "\xF0\x9F\x92\x94 short, , " + Preferences::ageText(sinceEpoch));
    EXPECT_NE(Preferences::ageText(sinceEpoch).find("yrs "), std::string::npos);
    EXPECT_EQ(list[1].second, "abc...efgh, a@b, 1yrs 35days ago");
}

TEST(PreferencesText, AgeTexts)
{
    struct Case {
        int64_t age;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0secs ago"},
        {59, "59secs ago"},
        {60, "1mins 0secs ago"},
        {3599, "59mins 59secs ago"},
        {3600, "1hrs 0mins ago"},
        {3600 + 2 * 60 + 5, "1hrs 2mins ago"},
        {86399, "23hrs 59mins ago"},
        {86400 + 3600 + 1, "1days 1hrs ago"},
        {31535999, "364days 23hrs ago"},
        {31536000, "1yrs 0days ago"},
        {2 * 31536000 + 3 * 86400 + 7, "2yrs 3days ago"},
        {-59, "-59secs ago"},
        {-61, "-1mins -1secs ago"},
        {-(86400 + 7200), "-1days -2hrs ago"},
    };
    // Each text gives the two largest units, with years of 365 days; negative ages carry the sign
    // on both units, so -61 gives "-1mins -1secs ago".
    for (const auto& c : cases)
        EXPECT_EQ(Preferences::ageText(c.age), c.text) << c.age;
}

TEST(PreferencesText, ShortTokens)
{
    EXPECT_EQ(Preferences::shortToken(""), "");
    // Tokens of seven characters or fewer are shown whole. Longer ones keep their first three and
    // last four characters around "...", as in "123...5678".
    EXPECT_EQ(Preferences::shortToken("1234567"), "1234567");
    EXPECT_EQ(Preferences::shortToken("12345678"), "123...5678");
}

TEST_F(PreferencesTest, ExistingOpenFolderIsMadePrivate)
{
    const std::string folder = home + "/Kivo/kivoSSO.app";
    // The folder is first made open to everyone, so ensurePrefsDir must tighten it back to 0700
    // and return its path.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(Preferences::ensurePrefsDir(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(PreferencesTest, OutOfRangeTimesAreReadWithoutUndefinedBehaviour)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t now = 1700000000;
    struct Case {
        const char* seconds; // as written in the file
        int64_t age; // now - seconds, clamped
    };
    // Worked cases with now 1700000000. Values past the int64_t range clamp to its limits, and
    // "-2.75" is truncated to -2, giving an age of now + 2. A string or null counts as time 0. An
    // age that would overflow, such as now minus INT64_MIN, clamps to INT64_MAX.
    const Case cases[] = {
        {"1e300", now - kMax},
        {"-1e300", kMax},
        {"18446744073709551615", now - kMax},
        {"-9223372036854775808", kMax},
        {"9223372036854775807", now - kMax},
        {"1.5e9", now - 1500000000},
        {"-2.75", now + 2},
        {"\"soon\"", now},
        {"null", now},
    };
    const std::string d = "kivocloud.example";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto prefs = loadFrom(R"({")" + Preferences::getOktaForDomain(d) + R"(": {"recentTokens": [
            {"token": "tok", "isAuthenticated": true, "secondsSinceEpoch": )" +
                              std::string(c.seconds) + "}]}}");
        const auto list = prefs.getRecentTokens(d, now);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].second, "tok, , " + Preferences::ageText(c.age));
    }
    // The extremes of the age itself.
    EXPECT_EQ(Preferences::ageText(kMin), "-292471208677yrs -195days ago");
    // At INT64_MAX seconds the age is 292471208677 years of 365 days, with 195 days left over.
    EXPECT_EQ(Preferences::ageText(kMax), "292471208677yrs 195days ago");
}

TEST_F(PreferencesTest, FoldersOthersControlAreNeitherReadNorWritten)
{
    const std::string kivo = home + "/Kivo";
    const std::string folder = kivo + "/kivoSSO.app";
    loadFrom(R"({"domain": "planted.localhost", "domainList": ["planted.localhost"]})");
    const std::string before = QV::readFileContent(path);
    // Each case spoils the Kivo folder or the app folder in one way and is restored by mend before
    // the next.
    for (const testsupport::SpoiledFolder& c : testsupport::spoiledFolders(kivo, folder)) {
        // Our own folder, open to others, is made private again instead (ExistingOpenFolderIsMadePrivate).
        if (c.folder == folder && c.reason == "writable by other users")
            continue;
        SCOPED_TRACE(c.what);
        c.spoil();
        Preferences prefs;
        domain = "mine.localhost";
        domainList = {"mine.localhost"};
        prefs.loadPrefs(domain, domainList, [](const std::string&) {});
        EXPECT_EQ(domain, "mine.localhost") << "nothing was read";
        // The problem text must name the folder, followed by a space, and give the reason.
        EXPECT_NE(prefs.problem().find(c.folder + " "), std::string::npos) << prefs.problem();
        EXPECT_NE(prefs.problem().find(c.reason), std::string::npos) << prefs.problem();
        EXPECT_FALSE(prefs.savePrefs(domain, domainList, std::nullopt));
        c.mend();
        // The file must match what was written before the loop, so no case let a load or save
        // through.
        EXPECT_EQ(QV::readFileContent(path), before) << "nothing was written";
    }
    EXPECT_EQ(Preferences::folderProblem(), "");
}

TEST_F(PreferencesTest, AFifoAsThePreferencesFileIsReadAsNoFile)
{
    Preferences::ensurePrefsDir();
    // Loading treats a FIFO at the file path as no file and leaves window state unchanged; the
    // next save replaces it with the saved document.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Preferences prefs;
    domain = "mine.localhost";
    prefs.loadPrefs(domain, domainList, [](const std::string&) {});
    EXPECT_EQ(domain, "mine.localhost");
    EXPECT_TRUE(prefs.savePrefs(domain, domainList, std::nullopt)) << "the next save replaces it";
    EXPECT_EQ(savedDocument()["domain"], "mine.localhost");
}

} // namespace
