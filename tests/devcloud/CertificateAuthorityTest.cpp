#include "tools/devcloud/CertificateAuthority.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

X509* loadCert(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return cert;
}

// Checks the server certificate against the CA the way a TLS client would, for one host name.
bool verifiesFor(const devcloud::TlsFiles& files, const std::string& host)
{
    X509* ca = loadCert(files.caCert);
    X509* server = loadCert(files.serverCert);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, server, nullptr);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    if (host.find_first_not_of("0123456789.") == std::string::npos)
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    else
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    X509_free(server);
    X509_free(ca);
    return ok;
}

class CertificateAuthorityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kivo-ca-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }
    std::string mDir;
};

TEST_F(CertificateAuthorityTest, ServerCertificateNamesEveryHostAndChainsToTheCa)
{
    auto files = devcloud::ensureTlsFiles(mDir + "/tls", {"localhost", "repo.localhost", "iam.a.localhost"},
                                          {"127.0.0.1"});
    for (const char* host : {"localhost", "repo.localhost", "iam.a.localhost", "127.0.0.1"})
        EXPECT_TRUE(verifiesFor(files, host)) << host;
    for (const char* host : {"proxy.localhost", "a.localhost", "example.com", "127.0.0.2"})
        EXPECT_FALSE(verifiesFor(files, host)) << host;

    struct stat st {};
    ASSERT_EQ(stat(files.serverKey.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(files.caKey.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CertificateAuthorityTest, ReusesFilesWhenHostsAreCoveredAndKeepsTheCaForNewHosts)
{
    auto first = devcloud::ensureTlsFiles(mDir, {"localhost", "repo.localhost"}, {"127.0.0.1"});
    std::string ca = readAll(first.caCert);
    std::string server = readAll(first.serverCert);

    auto same = devcloud::ensureTlsFiles(mDir, {"repo.localhost"}, {});
    EXPECT_EQ(readAll(same.serverCert), server);
    EXPECT_EQ(readAll(same.caCert), ca);

    auto grown = devcloud::ensureTlsFiles(mDir, {"localhost", "repo.localhost", "iam.localhost"}, {"127.0.0.1"});
    EXPECT_NE(readAll(grown.serverCert), server);
    EXPECT_EQ(readAll(grown.caCert), ca);
    EXPECT_TRUE(verifiesFor(grown, "iam.localhost"));
}

TEST_F(CertificateAuthorityTest, ReplacesBrokenFiles)
{
    auto first = devcloud::ensureTlsFiles(mDir, {"localhost"}, {});
    std::ofstream(first.serverCert) << "not a certificate";
    std::ofstream(first.caKey) << "-----BEGIN PRIVATE KEY-----\ngarbage\n";
    auto again = devcloud::ensureTlsFiles(mDir, {"localhost"}, {});
    EXPECT_TRUE(verifiesFor(again, "localhost"));
}

TEST_F(CertificateAuthorityTest, RejectsNamesThatWouldInjectExtensions)
{
    EXPECT_THROW(devcloud::ensureTlsFiles(mDir, {"a.localhost,IP:10.0.0.1"}, {}), std::invalid_argument);
    EXPECT_THROW(devcloud::ensureTlsFiles(mDir, {}, {}), std::invalid_argument);
}

} // namespace
