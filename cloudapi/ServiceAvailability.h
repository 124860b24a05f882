#pragma once

#include <string>

namespace KivoCloudAPI {

// Token-free probe of the domain's proxy service: true when it answers 200 or 401. When `server` is not null and
// an answer arrived, it receives the value of the last "Server:"/"server:" header line (see ParseServerHeader).
bool IsServiceAvailable(const std::string& domain, std::string* server);

// Stores in *server the text after the last line starting with "server:" or "Server:", leading blanks dropped and
// a trailing carriage return kept; leaves *server alone when no line matches.
void ParseServerHeader(const std::string& headerText, std::string* server);

} // namespace KivoCloudAPI
