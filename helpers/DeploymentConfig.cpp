/*
 * Supplies the deployment settings (known domains, the identity-provider host for each domain
 * suffix, domain families and a few URLs) from compiled-in defaults overlaid by JSON layer files.
 * layerFiles lists the system XDG folders, the user's configuration folder and an optional
 * override file. settings() rebuilds the merged Settings only when layerSignature shows those
 * files changed, caching the result under a mutex. Each layer replaces whole keys it names; a bad
 * layer is skipped entirely and its problems are printed once on stderr. Families can be pinned
 * for tests through a separate mutex-guarded value.
 */
#include "helpers/DeploymentConfig.h"

#include "helpers/JsonDepth.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Deployment {

namespace {

const char* const kProdEU = "kivocloud.example";
const char* const kProdUS = "us.kivocloud.example";
const char* const kBrand2ProdEU = "aurocloud.example";
const char* const kBrand2ProdUS = "us.aurocloud.example";
const char* const kTestEU = "stage.kivocloud.example";
const char* const kBrand2TestEU = "stage.aurocloud.example";

const char* const kDevCur = "cur.kivodev.example";
const char* const kDevNext = "next.kivodev.example";
const char* const kDevFuture = "future.kivodev.example";
const char* const kDevCI = "ci.kivodev.example";
const char* const kBrand2DevCur = "cur.aurodev.example";
const char* const kBrand2DevNext = "next.aurodev.example";
const char* const kBrand2DevFuture = "future.aurodev.example";
const char* const kBrand2DevCI = "ci.aurodev.example";
const char* const kQA0 = "qa0.kivodev.example";
const char* const kQA1 = "qa1.kivodev.example";
const char* const kQA2 = "qa2.kivodev.example";
const char* const kQA3 = "qa3.kivodev.example";

const char* const kPreviewIdP = "login.preview.kivoid.example";
const char* const kProductionIdP = "login.kivoid.example";
const char* const kEmeaIdP = "login.emea.kivoid.example";

const char* const kUpdateFeedURL = "https://downloads.kivocloud.example/kivoSSO/linux/";
const char* const kStartPage = "https://www.kivocloud.example/";
const char* const kVedeSampleSite = "https://vede-samples.kivocloud.example/index.html";
const char* const kWebFontTestPage = "https://webfonts.test.example/font-test.html";
const char* const kCookieTestPage = "https://cookies.test.example/cookie-test.html";
const char* const kDelayURL = "https://httpbin.example/delay/10";

std::mutex sFamiliesMutex;
// When set, domainFamilies() returns this instead of anything from the layer files; guarded by
// sFamiliesMutex.
std::optional<DomainFamilies> sFamiliesForTesting;

// The string-valued keys and their compiled-in values; "developmentInvalidTokenURL" follows the default domain.
const std::map<std::string, std::string>& compiledInStrings()
{
    // The keys of this map also decide which layer keys firstWrongKey and applyLayer treat as
    // string settings, so adding an entry here makes it configurable.
    static const std::map<std::string, std::string> strings{
        {"updateFeedURL", kUpdateFeedURL},     {"startPage", kStartPage},           {"vedeSampleSite", kVedeSampleSite},
        {"webFontTestPage", kWebFontTestPage}, {"cookieTestPage", kCookieTestPage}, {"developmentDelayURL", kDelayURL},
        {"developmentInvalidTokenURL", ""},
    };
    return strings;
}

const std::vector<std::string>& compiledInDomains()
{
    // The first entry is what defaultDomain() returns unless a layer replaces the list.
    static const std::vector<std::string> domains{
        kProdEU,    kProdUS, kBrand2ProdEU, kTestEU,        kBrand2TestEU, kDevCur, kDevNext,
        kDevFuture, kDevCI,  kBrand2DevCur, kBrand2DevNext, kQA0,          kQA1,    kQA2,
    };
    return domains;
}

const std::vector<IdentityProviderRow>& compiledInIdentityProviders()
{
    // identityProviderForDomain tries rows in order and the first suffix match wins, so a narrower
    // suffix has to precede a broader one it falls under.
    static const std::vector<IdentityProviderRow> table{
        {kTestEU, kPreviewIdP},          {kBrand2TestEU, kPreviewIdP},  {kProdEU, kProductionIdP},
        {kBrand2ProdEU, kProductionIdP}, {"kivodev.example", kEmeaIdP}, {"aurodev.example", kEmeaIdP},
    };
    return table;
}

// One merged view of all layers, starting from the compiled-in values; not changed after being
// published through sSettings.
struct Settings {
    std::vector<std::string> domains = compiledInDomains();
    std::vector<IdentityProviderRow> identityProviders = compiledInIdentityProviders();
    std::optional<DomainFamilies> families; // none: the compiled-in families
    std::map<std::string, std::string> strings = compiledInStrings();
    // Messages gathered while applying layers, printed once when this Settings is built.
    std::vector<std::string> problems;
};

std::string envValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isStringList(const nlohmann::json& value)
{
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const nlohmann::json& v) { return v.is_string(); });
}

std::vector<std::string> stringList(const nlohmann::json& value)
{
    // Callers check isStringList first; get<> throws on a non-string element.
    return value.get<std::vector<std::string>>();
}

// Checks every key of one layer's document; the first key of the wrong type names the file's problem.
// Unknown keys are collected in `unknown` and do not spoil the file.
std::string firstWrongKey(const nlohmann::json& doc, std::vector<std::string>& unknown, std::string& expected)
{
    for (const auto& [key, value] : doc.items()) {
        if (compiledInStrings().count(key)) {
            if (!value.is_string()) {
                expected = "a string";
                return key;
            }
        } else if (key == "domains") {
            // An empty list is refused because defaultDomain() and developmentInvalidTokenURL()
            // read front() of the domain list.
            if (!isStringList(value) || value.empty()) {
                expected = "a non-empty list of strings";
                return key;
            }
        } else if (key == "identityProviders") {
            // Each row must have exactly the two string members, so a row with any extra key
            // spoils the whole file.
            const bool rowsOk = value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& row) {
                                    return row.is_object() && row.size() == 2 && row.contains("domainSuffix") &&
                                           row["domainSuffix"].is_string() && row.contains("host") &&
                                           row["host"].is_string();
                                });
            if (!rowsOk) {
                expected = "a list of {\"domainSuffix\": string, \"host\": string}";
                return key;
            }
        } else if (key == "families") {
            if (!value.is_object()) {
                expected = "an object of string lists";
                return key;
            }
            for (const auto& [member, list] : value.items()) {
                // Any member other than the three names rejects the file; missing members are
                // allowed, and applyLayer then leaves that member of its new DomainFamilies
                // default-constructed.
                if ((member != "production" && member != "development" && member != "preProduction") ||
                    !isStringList(list)) {
                    expected = "an object with \"production\", \"development\" and \"preProduction\" string lists";
                    return key + "." + member;
                }
            }
        } else {
            unknown.push_back(key);
        }
    }
    return {};
}

// `checkOwner`: a layer found in a configuration folder counts only when neither it nor its folder is in the hands
// of other users; they could otherwise hand this user's programs their own domains and sign-in hosts.
void applyLayer(const std::string& path, bool checkOwner, Settings& settings)
{
    std::error_code ec;
    // A file that does not exist is simply no layer and produces no problem.
    if (!std::filesystem::exists(path, ec))
        return;
    const auto problem = [&](const std::string& text) {
        settings.problems.push_back("kivoSSO: deployment file " + path + ": " + text);
    };
    // The folder is checked first; either problem skips the layer with its own message.
    if (checkOwner) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (const std::string why = QV::ownershipProblem(folder, true); !why.empty()) {
            problem("its folder " + why + "; the file is skipped");
            return;
        }
        if (const std::string why = QV::ownershipProblem(path, true); !why.empty()) {
            problem(why + "; the file is skipped");
            return;
        }
    }
    bool ok = false;
    const std::string text = QV::readFileContent(path, &ok);
    if (!ok) {
        problem("cannot be read; the file is skipped");
        return;
    }
    // Checked on the raw text before it is parsed, so a too-deep document is refused without being
    // parsed.
    if (QV::jsonNestsDeeperThan(text)) {
        problem("nests deeper than " + std::to_string(QV::kMaxJsonDepth) + " levels; the file is skipped");
        return;
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        problem(std::string("is not valid JSON (") + error.what() + "); the file is skipped");
        return;
    }
    if (!doc.is_object()) {
        problem("must hold a JSON object; the file is skipped");
        return;
    }
    std::vector<std::string> unknown;
    std::string expected;
    // All keys are validated before any is applied, so a file with one bad key leaves the settings
    // exactly as earlier layers set them.
    const std::string wrongKey = firstWrongKey(doc, unknown, expected);
    if (!wrongKey.empty()) {
        problem("key \"" + wrongKey + "\" must be " + expected + "; the file is skipped");
        return;
    }
    for (const auto& key : unknown)
        problem("unknown key \"" + key + "\" is ignored");

    // Each key a layer names replaces the earlier value as a whole: a later file's "domains" list
    // does not extend an earlier one.
    for (const auto& [key, value] : doc.items()) {
        if (compiledInStrings().count(key)) {
            settings.strings[key] = value.get<std::string>();
        } else if (key == "domains") {
            settings.domains = stringList(value);
        } else if (key == "identityProviders") {
            // An empty list is accepted and clears the table, after which
            // identityProviderForDomain returns empty for every domain.
            settings.identityProviders.clear();
            for (const auto& row : value)
                settings.identityProviders.push_back(
                    {row["domainSuffix"].get<std::string>(), row["host"].get<std::string>()});
        } else if (key == "families") {
            DomainFamilies families;
            for (auto [member, target] :
                 {std::pair{"production", &families.production}, std::pair{"development", &families.development},
                  std::pair{"preProduction", &families.preProduction}}) {
                if (value.contains(member))
                    *target = stringList(value[member]);
            }
            // Replaces any earlier layer's families entirely, including members this file leaves
            // out.
            settings.families = std::move(families);
        }
    }
}

// Relative entries are not valid in the XDG variables and are left out.
std::vector<std::string> layerFiles()
{
    // Files are listed from lowest to highest priority, because each applied layer overwrites what
    // earlier ones set.
    std::vector<std::string> files;
    std::string dirs = envValue("XDG_CONFIG_DIRS");
    // With XDG_CONFIG_DIRS "/opt/a:/etc/xdg", the /etc/xdg file is listed first and the /opt/a
    // file second.
    if (dirs.empty())
        dirs = "/etc/xdg";
    std::vector<std::string> systemDirs;
    for (const auto& dir : QV::split(dirs, ":")) {
        if (!dir.empty() && dir.front() == '/')
            systemDirs.push_back(dir);
    }
    // The first listed folder is the most important one, so it comes last.
    for (auto it = systemDirs.rbegin(); it != systemDirs.rend(); ++it)
        files.push_back(QV::pathJoin({*it, "kivoSSO", "deployment.json"}));
    std::string home = envValue("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config; with HOME also empty there
    // is no user layer.
    if (home.empty() || home.front() != '/') {
        const std::string userHome = envValue("HOME");
        home = userHome.empty() ? std::string() : QV::pathJoin(userHome, ".config");
    }
    if (!home.empty())
        files.push_back(QV::pathJoin({home, "kivoSSO", "deployment.json"}));
    const std::string overrideFile = envValue("KIVO_DEPLOYMENT_OVERRIDE");
    // The override path is used as given, relative or not, and comes last, so it wins.
    if (!overrideFile.empty())
        files.push_back(overrideFile);
    return files;
}

// What identifies one state of the layer files: their paths and, for each, its identity, size, change time, mode
// and owner, and its folder's mode and owner.
std::string layerSignature(const std::vector<std::string>& files)
{
    // A missing file contributes only its path and newline, so creating or deleting it also
    // changes the signature.
    std::string signature;
    for (const auto& file : files) {
        signature += file;
        struct stat st {};
        // Mode and owner are included so a change of permissions or owner, which the ownership
        // check depends on, also forces a rebuild.
        if (::stat(file.c_str(), &st) == 0) {
            signature += '|' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
                         std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
                         std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_mode) + ':' +
                         std::to_string(st.st_uid);
            struct stat folder {};
            if (::stat(std::filesystem::path(file).parent_path().c_str(), &folder) == 0)
                signature += '|' + std::to_string(folder.st_mode) + ':' + std::to_string(folder.st_uid);
        }
        signature += '\n';
    }
    return signature;
}

std::mutex sSettingsMutex;
std::string sSettingsSignature;
std::shared_ptr<const Settings> sSettings;

std::shared_ptr<const Settings> settings()
{
    // The list and signature are built before locking, so the stat calls run outside the mutex; a
    // changed environment changes the list and forces a rebuild.
    const auto files = layerFiles();
    const std::string signature = layerSignature(files);
    std::lock_guard<std::mutex> lock(sSettingsMutex);
    // Unchanged files return the same shared instance; holders of an older instance keep it alive
    // after a newer one is published.
    if (sSettings && signature == sSettingsSignature)
        return sSettings;
    auto fresh = std::make_shared<Settings>();
    // The last file is the one KIVO_DEPLOYMENT_OVERRIDE names, when set: the caller's own choice.
    const bool hasOverride = !envValue("KIVO_DEPLOYMENT_OVERRIDE").empty();
    for (size_t i = 0; i < files.size(); ++i)
        applyLayer(files[i], !(hasOverride && i + 1 == files.size()), *fresh);
    // Said once for each new state of the files.
    for (const auto& problem : fresh->problems)
        std::cerr << problem << std::endl;
    // Published only once fully built, so readers never see a partly applied Settings.
    sSettings = std::move(fresh);
    sSettingsSignature = signature;
    return sSettings;
}

std::string setting(const char* key)
{
    // at() throws std::out_of_range for a key not in compiledInStrings; every key a layer may set
    // is already present from the defaults.
    return settings()->strings.at(key);
}

} // namespace

std::vector<std::string> builtInDomains()
{
    return settings()->domains;
}

std::string defaultDomain()
{
    // Relies on the domain list never being empty: the compiled-in list has entries and
    // firstWrongKey refuses an empty "domains".
    return settings()->domains.front();
}

std::vector<IdentityProviderRow> identityProviderTable()
{
    return settings()->identityProviders;
}

std::string identityProviderForDomain(const std::string& domain)
{
    // On a label boundary: "evilkivocloud.example" is no member of "kivocloud.example" and must not get its token.
    for (const auto& row : settings()->identityProviders) {
        // Compared case-insensitively; with suffix "a.example", "A.EXAMPLE" and "x.a.example"
        // match but "xa.example" does not.
        if (QV::iequals(domain, row.domainSuffix) || QV::iendsWith(domain, "." + row.domainSuffix))
            return row.host;
    }
    return {};
}

const DomainFamilies& builtInDomainFamilies()
{
    // Used whenever no layer supplies "families".
    static const DomainFamilies families{
        {kProdEU, kProdUS, kBrand2ProdEU, kBrand2ProdUS},
        {kQA0, kQA1, kQA2, kQA3, kDevCur, kDevNext, kDevFuture, kDevCI, kBrand2DevCur, kBrand2DevNext, kBrand2DevFuture,
         kBrand2DevCI},
        {kTestEU, kBrand2TestEU},
    };
    return families;
}

DomainFamilies domainFamilies()
{
    {
        std::lock_guard<std::mutex> lock(sFamiliesMutex);
        // The test value is read under its own mutex and returned without touching the layer
        // files.
        if (sFamiliesForTesting)
            return *sFamiliesForTesting;
    }
    const auto current = settings();
    return current->families ? *current->families : builtInDomainFamilies();
}

std::vector<std::string> scanDomainsFor(const std::string& domain)
{
    const DomainFamilies families = domainFamilies();
    // Families are searched in this order and the first one containing the domain is returned
    // whole.
    for (const auto* family : {&families.production, &families.development, &families.preProduction}) {
        for (const auto& member : *family) {
            if (member == domain)
                return *family;
        }
    }
    // Matching above is exact and case-sensitive, unlike identityProviderForDomain, so a
    // differently cased domain scans only itself.
    return {domain};
}

void setFamiliesForTesting(const DomainFamilies& families)
{
    std::lock_guard<std::mutex> lock(sFamiliesMutex);
    sFamiliesForTesting = families;
}

void resetFamiliesForTesting()
{
    std::lock_guard<std::mutex> lock(sFamiliesMutex);
    sFamiliesForTesting.reset();
}

std::string updateFeedURL()
{
    // The environment variable takes precedence over every layer file.
    std::string url = envValue("KIVO_UPDATE_FEED_URL");
    if (url.empty())
        url = setting("updateFeedURL");
    // A trailing slash is ensured so feedFileURL can append a bare file name; an empty value
    // becomes just "/".
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

std::string feedFileURL(const std::string& fileName)
{
    return updateFeedURL() + fileName;
}

std::string startPage()
{
    return setting("startPage");
}

std::string vedeSampleSite()
{
    return setting("vedeSampleSite");
}

std::string webFontTestPage()
{
    return setting("webFontTestPage");
}

std::string cookieTestPage()
{
    return setting("cookieTestPage");
}

const std::string& plysetCluster()
{
    // Fixed to the compiled-in development domain; layer files cannot change it.
    static const std::string cluster = kDevCur;
    return cluster;
}

std::string plysetEntryText()
{
    return "Plyset (" + plysetCluster() + " only)";
}

std::string developmentDelayURL()
{
    return setting("developmentDelayURL");
}

std::string developmentInvalidTokenURL()
{
    const auto current = settings();
    const std::string& url = current->strings.at("developmentInvalidTokenURL");
    // An empty setting, the default, yields the proxy's session-info URL on the first configured
    // domain.
    return url.empty() ? "https://proxy." + current->domains.front() + "/session/current/info" : url;
}

std::vector<std::string> configurationProblems()
{
    return settings()->problems;
}

std::vector<std::string> configurationFiles()
{
    // Returns the candidate paths whether or not the files exist.
    return layerFiles();
}

} // namespace Deployment
