#pragma once

#include <string>

// The trust of every request: the system store plus a CA bundle named by the environment.
namespace KivoHttp {

// The CA bundle named by CURL_CA_BUNDLE or SSL_CERT_FILE (first that names a readable file), else empty.
std::string caBundleFromEnvironment();
// libcurl's default CA directory when it holds OpenSSL's hashed links, else empty. The system store is then read
// from it certificate by certificate instead of parsing the whole bundle file for every connection.
std::string systemCaDirectory();
// The CA file requests load besides that directory: the bundle from the environment, unless it is the system
// bundle the directory holds already; else empty.
std::string extraCaFile();
// Sets that trust on a libcurl easy handle.
void applyTrust(void* curlHandle);

} // namespace KivoHttp
