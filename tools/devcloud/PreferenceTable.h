#pragma once

#include "tools/devcloud/SnapshotPart.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

namespace devcloud {

// Application preferences per organization, user and application.
class PreferenceTable : public SnapshotPart {
public:
    using Visitor = std::function<void(const std::string& org, const std::string& userid, const std::string& app,
                                       const nlohmann::json& preferences)>;

    void clear() { mPreferences.clear(); }
    nlohmann::json* find(const std::string& org, const std::string& userid, const std::string& app);
    void set(const std::string& org, const std::string& userid, const std::string& app, nlohmann::json value);
    bool erase(const std::string& org, const std::string& userid, const std::string& app);
    // Every entry, in the order a snapshot lists them.
    void forEach(const Visitor& visit) const;

private:
    std::map<std::string, nlohmann::json> mPreferences; // org + "\n" + user + "\n" + app
};

} // namespace devcloud
