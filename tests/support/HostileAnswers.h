#pragma once

// Answers a hostile or broken platform may send, for every program that shows server text (kivo and the window's
// commands). Each case replaces one route's answer through a devcloud override: `answer` holds the override's
// members (status, body, headers); `label` and `path` name the route kivo meets it on.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace testsupport {

// Terminal controls: a window title (OSC ... BEL), clear screen and cursor home (CSI), a C1 CSI, DEL.
inline const std::string kTerminalControls = "\x1b]0;owned\x07\x1b[2J\x1b[H\xc2\x9b"
                                             "31mred\x7f";

struct HostileAnswer {
    const char* name;
    std::string label;
    std::string path;
    nlohmann::json answer;
};

inline std::vector<HostileAnswer> hostileAnswers()
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string& evil = kTerminalControls;
    const nlohmann::json session = {
        {"userid", "00u" + evil},
        {"sessionId", "sess" + evil},
        {"userInfo",
         {{"user", {{"id", "00u" + evil}, {"profile", {{"login", "alice" + evil}, {"email", evil + "@example"}}}}}}}};
    const nlohmann::json user = {{"name", "alice" + evil},
                                 {"userid", "00ualice000000000001"},
                                 {"organizationID", "100001" + evil},
                                 {"organizationName", "Acme" + evil}};
    return {
        {"100,000 nested arrays", "proxy", "/session/current/info", {{"body", deep}}},
        {"controls in login, e-mail and session ID", "proxy", "/session/current/info", {{"body", session.dump()}}},
        {"controls in the organization", "iam", "/rest/iam/getCurrentUserInfo", {{"body", user.dump()}}},
        {"controls in the Server header", "proxy", "/session/current/info", {{"headers", {{"Server", evil}}}}},
        {"controls in an error message",
         "proxy",
         "/session/current/info",
         {{"status", 401}, {"body", nlohmann::json{{"error", evil}, {"message", "expired" + evil}}.dump()}}},
        {"200 KB header", "proxy", "/session/current/info", {{"headers", {{"X-Padding", std::string(200000, 'a')}}}}},
    };
}

// The first raw terminal control in `text` (C0 but newline and tab, DEL, C1 as UTF-8 or as a byte outside any
// UTF-8 sequence), or npos.
inline size_t findTerminalControl(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
            return i;
        size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                length = 0;
        }
        if (length == 0) {
            if (c < 0xa0)
                return i;
            ++i;
            continue;
        }
        if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0)
            return i;
        i += length;
    }
    return std::string::npos;
}

} // namespace testsupport
