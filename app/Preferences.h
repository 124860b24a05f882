#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The preferences document ("kivoSSO_Prefs.json.txt" in <app data>/Kivo/kivoSSO.app) and the operations the home
// window forwards to it. The window keeps the state (current domain, domain list, selected asset) and passes it in.
// Only savePrefs writes the file: atomically, 0600, in a 0700 folder.
// Tokens kept here ("stashedToken", "token" of "recentTokens") are stored scrambled with the machine key and a
// "xor64:" tag; getters return them in clear. Untagged values from older versions are still read as clear tokens
// and are scrambled at the next save.
// A document that is valid JSON but not an object is left alone: setters return false, savePrefs writes nothing.
class Preferences {
public:
    using RecentToken = std::pair<std::string, std::string>; // (token, display line)

    // `key` scrambles the stored tokens; the default is the machine key shared with the token file.
    Preferences();
    explicit Preferences(std::string key);

    static std::string ensurePrefsDir();
    static std::string prefsFilePath();
    // A sentence for the user when the Kivo or preferences folder belongs to someone else or others may write it;
    // loadPrefs then reads nothing and savePrefs writes nothing. Empty when the folders are fine.
    static std::string folderProblem();
    // folderProblem() as found by the last loadPrefs or savePrefs.
    const std::string& problem() const { return mProblem; }

    // Reads the file and applies it: extends `domainList` with stored domains not yet in it, replaces `domain`,
    // and calls `selectAsset` with a stored asset URI. Missing or invalid files change nothing.
    void loadPrefs(std::string& domain, std::vector<std::string>& domainList,
                   const std::function<void(const std::string& uri)>& selectAsset);
    // Stores the window state into the document and writes the file; false when nothing was written.
    bool savePrefs(const std::string& domain, const std::vector<std::string>& domainList,
                   const std::optional<std::string>& selectedAsset);

    // `domain` empty means `currentDomain`.
    std::string getWorkingRepositoryPrefs(const std::string& domain, const std::string& currentDomain) const;
    bool setWorkingRepositoryPrefs(const std::string& repoID, const std::string& domain,
                                   const std::string& currentDomain);

    // No fallback: an empty `domain` is the entry under the empty key.
    std::string getStashedToken(const std::string& domain) const;
    bool setStashedToken(const std::string& domain, const std::string& token);

    // Appends a sign-in record under the domain's identity-provider key; keeps the 10 newest.
    bool addRecentToken(const std::string& domain, const std::string& token);
    bool addRecentToken(const std::string& domain, const std::string& token, int64_t secondsSinceEpoch);
    // Marks the first record of `token`; true when that changed it.
    bool updateRecentToken(const std::string& domain, const std::string& token, bool isAuthenticated,
                           const std::optional<std::string>& email);
    // Records of `currentDomain`'s identity provider, oldest first, with their display lines.
    std::vector<RecentToken> getRecentTokens(const std::string& currentDomain) const;
    std::vector<RecentToken> getRecentTokens(const std::string& currentDomain, int64_t now) const;

    // "1days 1hrs ago" and the like.
    static std::string ageText(int64_t age);
    // The token when at most 7 bytes, else its first 3 bytes + "..." + its last 4 bytes.
    static std::string shortToken(const std::string& token);
    // Identity-provider key of a domain (empty when unknown).
    static std::string getOktaForDomain(const std::string& domain);

    const nlohmann::json& document() const { return mPrefs; }
    nlohmann::json& document() { return mPrefs; }

private:
    nlohmann::json* entryFor(const std::string& key);
    void scrambleClearTokens();

    nlohmann::json mPrefs = nlohmann::json::object();
    std::string mKey;
    std::string mProblem;
};
