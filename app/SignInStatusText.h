#pragma once

#include "cloudapi/ProxyRecords.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>

// The texts of the sign-in status, apart from the window so that they can be checked on their own.
namespace SignInStatusText {

// "=== YYYY-mm-dd HH:MM:SS ===\n" in local time.
std::string header(std::time_t now);

// The token as the console shows it: the first 3 bytes, "...", the last 4 bytes; whole when 7 bytes or fewer;
// "null" when there is none.
std::string shortToken(const std::optional<std::string>& token);

// The user ID with "://" and then "/" percent-escaped.
std::string escapedUserID(const std::string& userid);

// The "Session:" block, ending with a line end.
std::string sessionBlock(const KivoCloudAPI::SessionInfo& session);

// Fetches the identity record and the job-server sites of the signed-in user with a factory of its own, and
// returns the console text. Runs on a worker thread; `reportError` receives the text of a failed identity call.
std::string userDetails(const std::string& domain, const std::string& token,
                        const std::function<void(const std::string&)>& reportError);

} // namespace SignInStatusText
