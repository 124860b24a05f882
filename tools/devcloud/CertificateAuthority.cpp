/*
 * Keeps a private CA and a server certificate on disk for loopback HTTPS. ensureTlsFiles locks the
 * folder and keeps the CA when its key matches and more than thirty days of validity remain. It
 * keeps the server pair only when that pair also verifies against the CA and names every requested
 * host and IP. In every other case it makes fresh P-256 keys and certificates with newKey, newCert
 * and addExtension, and writes each PEM through a temporary file and a rename.
 */
#include "tools/devcloud/CertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace devcloud {
namespace {

constexpr long kCaDays = 3650;
// Below the 398-day ceiling some TLS stacks enforce for server certificates.
constexpr long kServerDays = 365;
// A certificate that expires within 30 days (2,592,000 seconds) counts as expired, so both the CA
// and the server certificate are renewed early.
constexpr long kRenewBeforeSeconds = 30L * 24 * 3600;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Only the first queued OpenSSL error is reported; the rest of the queue is cleared so it cannot
// mix into later checks.
[[noreturn]] void fail(const std::string& what)
{
    std::string detail;
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        detail = std::string(": ") + buf;
    }
    ERR_clear_error();
    throw std::runtime_error("TLS files: " + what + detail);
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    // Only regular files count; a folder or a missing path reads as absent.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string, which the PEM parsers then reject.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes through a temporary file and rename so a reader never sees half a PEM.
void writeFile(const std::string& path, const std::string& data, mode_t mode)
{
    // The temporary name is fixed for each target, so the folder lock is what keeps two writers
    // from sharing it.
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("TLS files: cannot write " + tmp);
    ::fchmod(fd, mode);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // Interrupted writes are retried; any other zero or negative count stops the write.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("TLS files: cannot write " + tmp);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("TLS files: cannot rename " + tmp);
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    // The returned string copies the memory BIO's bytes, so it outlives the BIO that the caller
    // frees.
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

std::string certPem(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        fail("cannot encode certificate");
    return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("cannot encode key");
    return bioText(bio.get());
}

X509Ptr loadCert(const std::string& path)
{
    if (!fileExists(path))
        return nullptr;
    std::string pem = readFile(path);
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // An unparsable file yields null with its error cleared, so callers treat it like a missing
    // file.
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return cert;
}

PkeyPtr loadKey(const std::string& path)
{
    if (!fileExists(path))
        return nullptr;
    std::string pem = readFile(path);
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return key;
}

PkeyPtr newKey()
{
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot generate key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer supplies the authority key identifier, and the subject certificate supplies the
    // subject key hash.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        fail("bad extension " + value);
    int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (ok != 1)
        fail("cannot add extension " + value);
}

X509Ptr newCert(EVP_PKEY* key, const std::string& commonName, long days)
{
    X509Ptr cert(X509_new());
    // Version value 2 means X.509 v3, which the extensions added later require.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        fail("cannot create certificate");

    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    // 127 random bits keep the serial non-negative and within the 20-octet limit.
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        fail("cannot set serial number");

    // Backdated an hour so a slightly skewed clock still accepts it.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600))
        fail("cannot set validity");

    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("kivo devcloud"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    if (X509_set_pubkey(cert.get(), key) != 1)
        fail("cannot set public key");
    return cert;
}

bool stillValid(X509* cert)
{
    time_t soon = std::time(nullptr) + kRenewBeforeSeconds;
    // X509_cmp_time is positive only when notAfter lies beyond now plus 30 days; for example, a
    // certificate ending in 20 days fails.
    return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0;
}

bool namesAll(X509* cert, const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips)
{
    // Wildcard matching is off, so each name must appear literally in the certificate.
    for (const auto& host : dnsNames)
        if (X509_check_host(cert, host.c_str(), host.size(), X509_CHECK_FLAG_NO_WILDCARDS, nullptr) != 1)
            return false;
    for (const auto& ip : ips)
        if (X509_check_ip_asc(cert, ip.c_str(), 0) != 1)
            return false;
    return true;
}

// Serialises concurrent starts that share one folder.
class DirLock {
public:
    explicit DirLock(const std::string& dir)
    {
        // The lock sits on a separate file, so rewriting the PEMs never touches it; if open fails,
        // the code goes on without a lock.
        mFd = ::open((dir + "/.tls.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (mFd >= 0)
            ::flock(mFd, LOCK_EX);
    }
    ~DirLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

private:
    int mFd = -1;
};

} // namespace

TlsFiles CertificateAuthority::ensureTlsFiles(const std::string& dir, const std::vector<std::string>& dnsNames,
                                              const std::vector<std::string>& ips)
{
    // At least one name is needed, because the server certificate's CN takes the first DNS name or
    // else the first IP.
    if (dnsNames.empty() && ips.empty())
        throw std::invalid_argument("TLS files: no host names");
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("TLS files: cannot create folder " + dir);

    TlsFiles files{dir + "/ca.pem", dir + "/ca-key.pem", dir + "/server.pem", dir + "/server-key.pem"};
    // The lock is taken before any read, so a concurrent start sees either the old files or the
    // complete new set.
    DirLock lock(dir);

    X509Ptr ca = loadCert(files.caCert);
    PkeyPtr caKey = loadKey(files.caKey);
    // The CA is kept only if both files parse, the key matches the certificate and 30 days of
    // validity remain.
    bool caUsable = ca && caKey && X509_check_private_key(ca.get(), caKey.get()) == 1 && stillValid(ca.get());
    ERR_clear_error();
    if (!caUsable) {
        caKey = newKey();
        ca = newCert(caKey.get(), "kivo devcloud local CA", kCaDays);
        // The issuer equals the subject, so the CA is self-signed; pathlen:0 lets it sign only
        // end-entity certificates.
        X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
        addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
        if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0)
            fail("cannot sign CA certificate");
        // A new CA makes any old server certificate useless, so control falls through to issuing a
        // new one without checking the old one.
        writeFile(files.caKey, keyPem(caKey.get()), 0600);
        writeFile(files.caCert, certPem(ca.get()), 0644);
    } else {
        X509Ptr server = loadCert(files.serverCert);
        PkeyPtr serverKey = loadKey(files.serverKey);
        // Each condition guards the next: the pair must match, be signed by the current CA, have
        // 30 days left and name every host.
        if (server && serverKey && X509_check_private_key(server.get(), serverKey.get()) == 1 &&
            X509_verify(server.get(), X509_get0_pubkey(ca.get())) == 1 && stillValid(server.get()) &&
            namesAll(server.get(), dnsNames, ips)) {
            ERR_clear_error();
            return files;
        }
        ERR_clear_error();
    }

    PkeyPtr key = newKey();
    X509Ptr server = newCert(key.get(), dnsNames.empty() ? ips.front() : dnsNames.front(), kServerDays);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    std::string san;
    for (const auto& host : dnsNames) {
        // Commas and whitespace are rejected because the SAN value is comma-separated config text;
        // these checks run only when a new certificate is made.
        if (host.empty() || host.find_first_of(", \t\r\n") != std::string::npos)
            throw std::invalid_argument("TLS files: bad host name '" + host + "'");
        san += (san.empty() ? "" : ",") + std::string("DNS:") + host;
    }
    for (const auto& ip : ips) {
        if (ip.empty() || ip.find_first_of(", \t\r\n") != std::string::npos)
            throw std::invalid_argument("TLS files: bad IP address '" + ip + "'");
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    }
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, san);
    if (X509_sign(server.get(), caKey.get(), EVP_sha256()) <= 0)
        fail("cannot sign server certificate");
    writeFile(files.serverKey, keyPem(key.get()), 0600);
    writeFile(files.serverCert, certPem(server.get()), 0644);
    return files;
}

} // namespace devcloud
