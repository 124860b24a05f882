#pragma once

#include <nlohmann/json.hpp>

#include <ctime>
#include <string>

namespace kivo {

// Version of the documents `--json` prints; a reader checks it before relying on their keys.
inline constexpr int kSchemaVersion = 1;

// `doc` with "schemaVersion" added, printed as printJson / printJsonLine do.
void printDocument(nlohmann::json doc);
void printDocumentLine(nlohmann::json doc);

// RFC 3339 in UTC with a "Z": "2026-12-14T17:20:22Z".
std::string utcTime(std::time_t when);
// A time as a server wrote it (RFC 3339 with any offset, or seconds or milliseconds since the epoch) in UTC; the
// text unchanged when it is none of those.
std::string utcTime(const std::string& serverTime);

} // namespace kivo
