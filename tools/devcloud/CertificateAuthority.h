#pragma once

#include <string>
#include <vector>

namespace devcloud {

// PEM file paths of a private CA and a server certificate signed by it.
struct TlsFiles {
    std::string caCert;
    std::string caKey;
    std::string serverCert;
    std::string serverKey;
};

// A throwaway certificate authority for loopback HTTPS servers in tests and the local platform.
// Files in `dir`: ca.pem, ca-key.pem, server.pem, server-key.pem (keys are 0600).
class CertificateAuthority {
public:
    // Reuses the files in `dir` when the server certificate is still valid and names every requested
    // host; otherwise makes a new server certificate (and a CA if none is there). Wildcards are not
    // used: OpenSSL rejects "*.localhost", so name each host. Throws std::runtime_error on failure.
    static TlsFiles ensureTlsFiles(const std::string& dir, const std::vector<std::string>& dnsNames,
                                   const std::vector<std::string>& ips);
};

inline TlsFiles ensureTlsFiles(const std::string& dir, const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ips)
{
    return CertificateAuthority::ensureTlsFiles(dir, dnsNames, ips);
}

} // namespace devcloud
