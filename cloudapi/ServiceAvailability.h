#pragma once

#include <memory>
#include <string>

class CurlWrapper;

namespace KivoCloudAPI {

// The probe's request after its transfer: token-free HEAD of the proxy's session info with the client's time-out.
// Callers that must tell why a domain is unreachable read the request's failure; IsServiceAvailable judges it.
std::shared_ptr<CurlWrapper> ProbeService(const std::string& domain);
// True when a probe's transfer succeeded with status 200 or 401.
bool IsServiceAnswer(const CurlWrapper& probe);

// Token-free probe of the domain's proxy service: true when it answers 200 or 401. When `server` is not null and
// an answer arrived, it receives the value of the last "Server:"/"server:" header line (see ParseServerHeader).
bool IsServiceAvailable(const std::string& domain, std::string* server);

// Stores in *server the text after the last line starting with "server:" or "Server:", leading blanks dropped and
// a trailing carriage return kept; leaves *server alone when no line matches.
void ParseServerHeader(const std::string& headerText, std::string* server);

} // namespace KivoCloudAPI
