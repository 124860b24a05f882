/*
 * Holds the whole preferences JSON in mPrefs. loadPrefs fills it from a private file in the
 * per-user app folder, and the setters edit per-domain entries in memory. savePrefs writes mPrefs
 * back atomically with mode 0600, after tagging any token still in clear. Tokens are stored tagged
 * through TokenScrambler with mKey. Stashed tokens are keyed by domain, while recent-token lists
 * are keyed by getOktaForDomain(domain). Setters and savePrefs refuse while mPrefs is not a JSON
 * object, and both load and save stop when folderProblem finds a problem with the folders.
 */
#include "app/Preferences.h"

#include "helpers/JsonDepth.h"
#include "helpers/QVFiles.h"
#include "sso/GetOktaForDomain.h"
#include "sso/TokenScrambler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const char* const kPrefsFileName = "kivoSSO_Prefs.json.txt";
// addRecentToken drops the oldest records beyond this count.
const size_t kMaxRecentTokens = 10;
// 16 MiB, passed to readPrivateFile as the most it reads.
const size_t kMaxPrefsFileBytes = size_t(16) << 20;

// Any JSON number as whole seconds, clamped to the range of int64_t (a float out of it would be undefined).
int64_t wholeSeconds(const nlohmann::json& value)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // An unsigned value above the int64_t maximum is clamped to that maximum.
    if (value.is_number_unsigned())
        return value.get<uint64_t>() > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(value.get<uint64_t>());
    if (value.is_number_integer())
        return value.get<int64_t>();
    // Truncates toward zero, so 12.9 gives 12 and -3.7 gives -3.
    if (value.is_number_float()) {
        const double seconds = std::trunc(value.get<double>());
        if (std::isnan(seconds))
            return 0;
        // As a double this constant is exactly 2^63, so every value from there up is clamped
        // before the cast could overflow.
        if (seconds >= 9223372036854775807.0)
            return kMax;
        if (seconds <= -9223372036854775808.0)
            return kMin;
        return static_cast<int64_t>(seconds);
    }
    // Strings, booleans, null and other non-numbers count as 0 seconds.
    return 0;
}

// Returns a - b, saturated at the int64_t limits instead of overflowing.
int64_t saturatingDifference(int64_t a, int64_t b)
{
    int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    // Subtraction can only overflow when the operands have opposite signs. A negative b means the
    // true result was too large, so the maximum is returned. For example, a = 100 and b =
    // INT64_MIN gives the maximum.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// An empty machine key makes the token setters refuse any non-empty token and leaves
// scrambleClearTokens doing nothing.
Preferences::Preferences() : Preferences(SSO::TokenScrambler::MachineKey()) {}

Preferences::Preferences(std::string key) : mKey(std::move(key)) {}

// Creates both folder levels as needed and returns the inner path either way. A failed mkdir is
// not reported here, and folderProblem is what catches an unusable folder.
std::string Preferences::ensurePrefsDir()
{
    const std::string kivo = QV::pathJoin(QV::appDataDir(), "Kivo");
    // "Kivo" is shared with the platform's other apps: made private only when we create it.
    if (!QV::dirExists(kivo) && QV::mkdir(kivo))
        QV::setPermissions(kivo, 0700);
    const std::string folder = QV::pathJoin(kivo, "kivoSSO.app");
    if (!QV::dirExists(folder))
        QV::mkdir(folder);
    // Our own folder; older versions opened it to everyone.
    QV::setPermissions(folder, 0700);
    return folder;
}

std::string Preferences::prefsFilePath()
{
    return QV::pathJoin(ensurePrefsDir(), kPrefsFileName);
}

// Checks the shared parent first and then the app's own folder, and reports the first problem
// found. An empty result means neither folder has a problem.
std::string Preferences::folderProblem()
{
    const std::string folder = ensurePrefsDir();
    // Someone else could plant preferences (domains, tokens) there or read the stashed tokens.
    for (const std::string& path : {QV::parent_pathOf(folder), folder}) {
        const std::string problem = QV::privateFolderProblem(path);
        if (!problem.empty())
            return "The preferences folder " + path + " " + problem + "; preferences are neither read nor saved.";
    }
    return {};
}

std::string Preferences::getOktaForDomain(const std::string& domain)
{
    return SSO::GetOktaForDomain(domain);
}

// Each early return leaves domain, domainList and mPrefs as they were, so a missing file keeps the
// caller's defaults.
void Preferences::loadPrefs(std::string& domain, std::vector<std::string>& domainList,
                            const std::function<void(const std::string& uri)>& selectAsset)
{
    mProblem = folderProblem();
    if (!mProblem.empty())
        return;
    const std::string path = prefsFilePath();
    if (!QV::fileExists(path))
        return;
    // Not a FIFO, a link or another user's file.
    const std::string text = QV::readPrivateFile(path, kMaxPrefsFileBytes);
    auto parsed = QV::parseOutsideJson(text);
    // A discarded parse result leaves mPrefs untouched.
    if (parsed.is_discarded())
        return;
    // mPrefs is replaced before the object check. A file holding, say, an array therefore makes
    // every later setter and savePrefs refuse.
    mPrefs = std::move(parsed);
    if (!mPrefs.is_object())
        return;
    try {
        const auto list = mPrefs.find("domainList");
        if (list != mPrefs.end() && list->is_array()) {
            // Reading stops at the first element that is not a string; what was read before counts.
            for (const auto& element : *list) {
                if (!element.is_string())
                    break;
                const auto& name = element.get_ref<const std::string&>();
                // Merges into the caller's list without duplicates: ["a","b"] plus a file list of
                // ["b","c"] gives ["a","b","c"].
                if (std::find(domainList.begin(), domainList.end(), name) == domainList.end())
                    domainList.push_back(name);
            }
        }
        const auto stored = mPrefs.find("domain");
        if (stored != mPrefs.end())
            domain = stored->get<std::string>();
        const auto asset = mPrefs.find("asset");
        if (asset != mPrefs.end() && asset->is_object() && asset->contains("uri")) {
            const std::string uri = asset->at("uri").get<std::string>();
            // Runs during loading, before a later field could throw, so the asset is selected even
            // if loading stops afterwards.
            if (selectAsset)
                selectAsset(uri);
        }
    } catch (const std::exception&) {
        // A wrong type ends the loading; what was applied stays.
    }
}

bool Preferences::savePrefs(const std::string& domain, const std::vector<std::string>& domainList,
                            const std::optional<std::string>& selectedAsset)
{
    if (!mPrefs.is_object())
        return false;
    // Checked again on every save, so a folder that became unsafe since loading is not written to.
    // mProblem shows the reason.
    mProblem = folderProblem();
    if (!mProblem.empty())
        return false;
    try {
        if (selectedAsset)
            mPrefs["asset"] = nlohmann::json{{"uri", *selectedAsset}};
        else
            mPrefs.erase("asset");
        mPrefs["domain"] = domain;
        // The stored list is replaced wholesale by the caller's list.
        mPrefs["domainList"] = domainList;
        scrambleClearTokens();
        // With the strict error handler, a string that is not valid UTF-8 makes dump throw. The
        // catch turns that into a false result, and nothing is written.
        const std::string text = mPrefs.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
        return QV::writeFileAtomic(prefsFilePath(), text, 0600);
    } catch (const std::exception&) {
        return false;
    }
}

// Returns the object stored under key, creating an empty one when the key is absent or null. It
// returns nullptr when mPrefs is not an object or the key holds some other type, such as a string,
// which is then left unchanged.
nlohmann::json* Preferences::entryFor(const std::string& key)
{
    if (!mPrefs.is_object())
        return nullptr;
    auto& entry = mPrefs[key];
    if (entry.is_null())
        entry = nlohmann::json::object();
    return entry.is_object() ? &entry : nullptr;
}

// An empty domain means currentDomain. Any missing or mistyped piece gives an empty string.
std::string Preferences::getWorkingRepositoryPrefs(const std::string& domain, const std::string& currentDomain) const
{
    const std::string& key = domain.empty() ? currentDomain : domain;
    if (!mPrefs.is_object())
        return {};
    const auto entry = mPrefs.find(key);
    if (entry == mPrefs.end() || !entry->is_object())
        return {};
    const auto value = entry->find("workingRepository");
    return (value != entry->end() && value->is_string()) ? value->get<std::string>() : std::string();
}

bool Preferences::setWorkingRepositoryPrefs(const std::string& repoID, const std::string& domain,
                                            const std::string& currentDomain)
{
    // Uses the same fallback to currentDomain. The change lives only in mPrefs until savePrefs.
    auto* entry = entryFor(domain.empty() ? currentDomain : domain);
    if (!entry)
        return false;
    (*entry)["workingRepository"] = repoID;
    return true;
}

std::string Preferences::getStashedToken(const std::string& domain) const
{
    if (!mPrefs.is_object())
        return {};
    const auto entry = mPrefs.find(domain);
    if (entry == mPrefs.end() || !entry->is_object())
        return {};
    const auto value = entry->find("stashedToken");
    if (value == entry->end() || !value->is_string())
        return {};
    // The value is passed through Untag, so both tagged and clear values are read.
    return SSO::TokenScrambler(mKey).Untag(value->get<std::string>());
}

bool Preferences::setStashedToken(const std::string& domain, const std::string& token)
{
    // Without a machine key the token could only be stored in clear.
    if (!token.empty() && mKey.empty())
        return false;
    auto* entry = entryFor(domain);
    if (!entry)
        return false;
    (*entry)["stashedToken"] = SSO::TokenScrambler(mKey).Tag(token);
    return true;
}

bool Preferences::addRecentToken(const std::string& domain, const std::string& token)
{
    return addRecentToken(domain, token, nowSeconds());
}

// The list is keyed by getOktaForDomain(domain), so domains mapping to the same key share one
// list. The same token added twice gives two records.
bool Preferences::addRecentToken(const std::string& domain, const std::string& token, int64_t secondsSinceEpoch)
{
    if (!token.empty() && mKey.empty())
        return false;
    auto* entry = entryFor(getOktaForDomain(domain));
    if (!entry)
        return false;
    auto& list = (*entry)["recentTokens"];
    // A damaged list is replaced by an empty one rather than refused.
    if (!list.is_array())
        list = nlohmann::json::array();
    list.push_back({{"token", SSO::TokenScrambler(mKey).Tag(token)}, {"secondsSinceEpoch", secondsSinceEpoch}});
    // Records are kept oldest first. An eleventh push erases the front record, leaving the newest
    // ten.
    while (list.size() > kMaxRecentTokens)
        list.erase(list.begin());
    return true;
}

// Updates only the first record whose untagged token matches. It returns true only when
// isAuthenticated or the email actually changed, and false when nothing matched.
bool Preferences::updateRecentToken(const std::string& domain, const std::string& token, bool isAuthenticated,
                                    const std::optional<std::string>& email)
{
    if (!mPrefs.is_object())
        return false;
    const auto entry = mPrefs.find(getOktaForDomain(domain));
    if (entry == mPrefs.end() || !entry->is_object())
        return false;
    const auto list = entry->find("recentTokens");
    if (list == entry->end() || !list->is_array())
        return false;
    const SSO::TokenScrambler scrambler(mKey);
    for (auto& record : *list) {
        if (!record.is_object())
            continue;
        const auto stored = record.find("token");
        if (stored == record.end() || !stored->is_string())
            continue;
        if (scrambler.Untag(stored->get<std::string>()) != token)
            continue;
        // A missing field reads as null, which differs from any bool, so a record without
        // isAuthenticated counts as changed.
        const bool changed = record.value("isAuthenticated", nlohmann::json()) != isAuthenticated ||
                             (email && record.value("email", nlohmann::json()) != *email);
        record["isAuthenticated"] = isAuthenticated;
        // Without an email argument the stored email is left as it was.
        if (email)
            record["email"] = *email;
        return changed;
    }
    return false;
}

std::vector<Preferences::RecentToken> Preferences::getRecentTokens(const std::string& currentDomain) const
{
    return getRecentTokens(currentDomain, nowSeconds());
}

// Each display line holds the unauthenticated prefix, the shortened token, the email and the age.
// For example, an unauthenticated "abcdefghij" with no email, issued 90061 seconds before now,
// shows as the prefix plus "abc...ghij, , 1days 1hrs ago".
std::vector<Preferences::RecentToken> Preferences::getRecentTokens(const std::string& currentDomain, int64_t now) const
{
    std::vector<RecentToken> result;
    if (!mPrefs.is_object())
        return result;
    const auto entry = mPrefs.find(getOktaForDomain(currentDomain));
    if (entry == mPrefs.end() || !entry->is_object())
        return result;
    const auto list = entry->find("recentTokens");
    if (list == entry->end() || !list->is_array())
        return result;
    const SSO::TokenScrambler scrambler(mKey);
    for (const auto& record : *list) {
        // Damaged records are skipped rather than ending the list.
        if (!record.is_object())
            continue;
        const auto stored = record.find("token");
        if (stored == record.end() || !stored->is_string())
            continue;
        const std::string token = scrambler.Untag(stored->get<std::string>());
        const auto email = record.find("email");
        const auto authenticated = record.find("isAuthenticated");
        const auto issued = record.find("secondsSinceEpoch");
        const bool isAuthenticated = authenticated != record.end() && authenticated->is_boolean() &&
                                     authenticated->get<bool>();
        // A missing or non-numeric time counts as 0, so the age is measured from the epoch.
        const int64_t issuedAt = issued != record.end() ? wholeSeconds(*issued) : 0;
        std::string display = isAuthenticated ? "" : "\xF0\x9F\x92\x94 "; // broken heart
        display += shortToken(token) + ", ";
        display += (email != record.end() && email->is_string()) ? email->get<std::string>() : std::string();
        display += ", " + ageText(saturatingDifference(now, issuedAt));
        result.emplace_back(token, display);
    }
    return result;
}

// Shows the two largest units, with a year taken as 365 days. For 90061: 90061/86400 = 1 day, and
// 3661/3600 = 1 hour, giving "1days 1hrs ago". A negative age keeps its sign in each part, so
// -90061 gives "-1days -1hrs ago".
std::string Preferences::ageText(int64_t age)
{
    // In unsigned arithmetic: the negation of the smallest int64_t does not fit.
    const uint64_t magnitude = age < 0 ? 0 - static_cast<uint64_t>(age) : static_cast<uint64_t>(age);
    const int64_t years = age / 31536000;
    const int64_t days = (age % 31536000) / 86400;
    const int64_t hours = (age % 86400) / 3600;
    const int64_t minutes = (age % 3600) / 60;
    const int64_t seconds = age % 60;
    std::string text;
    if (magnitude >= 31536000)
        text = std::to_string(years) + "yrs " + std::to_string(days) + "days";
    else if (magnitude >= 86400)
        text = std::to_string(days) + "days " + std::to_string(hours) + "hrs";
    else if (magnitude >= 3600)
        text = std::to_string(hours) + "hrs " + std::to_string(minutes) + "mins";
    else if (magnitude >= 60)
        text = std::to_string(minutes) + "mins " + std::to_string(seconds) + "secs";
    else
        text = std::to_string(seconds) + "secs";
    return text + " ago";
}

// Tokens of up to 7 characters come back whole. "abcdefghij" becomes "abc...ghij".
std::string Preferences::shortToken(const std::string& token)
{
    if (token.size() <= 7)
        return token;
    return token.substr(0, 3) + "..." + token.substr(token.size() - 4);
}

// Walks every top-level object entry. Untag reports whether a value was already tagged, and
// non-empty values found in clear are replaced by tagged ones before savePrefs writes the file.
void Preferences::scrambleClearTokens()
{
    if (mKey.empty())
        return;
    const SSO::TokenScrambler scrambler(mKey);
    auto tagIfClear = [&scrambler](nlohmann::json& value) {
        if (!value.is_string())
            return;
        bool tagged = false;
        const std::string token = scrambler.Untag(value.get<std::string>(), &tagged);
        if (!tagged && !token.empty())
            value = scrambler.Tag(token);
    };
    for (auto& entry : mPrefs) {
        if (!entry.is_object())
            continue;
        if (entry.contains("stashedToken"))
            tagIfClear(entry["stashedToken"]);
        const auto list = entry.find("recentTokens");
        if (list == entry.end() || !list->is_array())
            continue;
        for (auto& record : *list) {
            if (record.is_object() && record.contains("token"))
                tagIfClear(record["token"]);
        }
    }
}
