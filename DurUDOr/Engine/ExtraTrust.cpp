/*
 * Checks whether a server certificate chains to the CA bundle named by CURL_CA_BUNDLE or
 * SSL_CERT_FILE. When the page-load code retries after a TLS refusal, it marks that certificate as
 * allowed in the shared web context. The allowance covers the failing URL's host and every DNS
 * name and IP address the certificate lists. The bundle is read from the file again on each check
 * and released afterwards.
 */
#include <QUrl>

#include "DurUDOr/Engine/KitContext.h"

#include <cstdlib>
#include <set>

// Trust for the extra CA file of the test and company setups: a certificate that chains to it is allowed for its
// hosts in the shared web context.
namespace DurUDOr {

namespace {

// The extra CA bundle of CURL_CA_BUNDLE or SSL_CERT_FILE; WebKit's TLS backend ignores both variables.
GTlsDatabase* extraTrustDatabase()
{
    // CURL_CA_BUNDLE wins. An unset or empty value falls through to SSL_CERT_FILE, and if both are
    // empty there is no extra trust.
    const char* file = std::getenv("CURL_CA_BUNDLE");
    if (!file || !*file)
        file = std::getenv("SSL_CERT_FILE");
    if (!file || !*file)
        return nullptr;
    GError* error = nullptr;
    // A file that cannot be loaded gives a null database, so the caller sees no extra trust.
    GTlsDatabase* database = g_tls_file_database_new(file, &error);
    if (error)
        g_error_free(error);
    return database;
}

} // namespace

bool chainsToExtraCA(GTlsCertificate* certificate, const std::string& url)
{
    GTlsDatabase* database = extraTrustDatabase();
    if (!database)
        return false;
    const QUrl parsed(QString::fromStdString(url));
    GSocketConnectable* identity = g_network_address_new(parsed.host().toUtf8().constData(),
                                                         static_cast<guint16>(parsed.port(443)));
    GError* error = nullptr;
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(database, certificate,
                                                                   G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                                                   nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr,
                                                                   &error);
    // The certificate counts as trusted only when verification raised no error and set no flag at
    // all. A name mismatch or an expiry flag refuses it.
    const bool trusted = !error && flags == 0;
    if (error)
        g_error_free(error);
    g_object_unref(identity);
    g_object_unref(database);
    return trusted;
}

void allowCertificate(GTlsCertificate* certificate, const std::string& url)
{
    // A set, so each name is allowed only once. The URL's host is included even when the
    // certificate does not list it.
    std::set<std::string> hosts{hostOf(url)};
    if (GPtrArray* names = g_tls_certificate_get_dns_names(certificate)) {
        for (guint i = 0; i < names->len; ++i) {
            GBytes* name = static_cast<GBytes*>(g_ptr_array_index(names, i));
            gsize size = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(name, &size));
            // The DNS names come as byte blobs without a terminator, hence the string is built
            // from an explicit size.
            hosts.insert(std::string(data, size));
        }
        g_ptr_array_unref(names);
    }
    if (GPtrArray* addresses = g_tls_certificate_get_ip_addresses(certificate)) {
        for (guint i = 0; i < addresses->len; ++i) {
            gchar* text = g_inet_address_to_string(static_cast<GInetAddress*>(g_ptr_array_index(addresses, i)));
            hosts.insert(text);
            g_free(text);
        }
        g_ptr_array_unref(addresses);
    }
    for (const std::string& host : hosts) {
        // Empty entries are skipped, such as the host of an address that has none.
        if (!host.empty())
            webkit_web_context_allow_tls_certificate_for_host(sharedContext(), certificate, host.c_str());
    }
}

} // namespace DurUDOr
