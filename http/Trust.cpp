#include "http/Trust.h"

#include "http/LazyCurl.h"
#include "http/SharedConnections.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace KivoHttp {

namespace {

bool isReadableFile(const char* path)
{
    struct stat st {};
    return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool isSubjectHashName(const char* name)
{
    // "<8 hex digits>.<digits>": the links OpenSSL looks certificates up by.
    int i = 0;
    for (; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    if (name[i++] != '.' || !std::isdigit(static_cast<unsigned char>(name[i])))
        return false;
    while (std::isdigit(static_cast<unsigned char>(name[i])))
        ++i;
    return name[i] == '\0';
}

// libcurl's default trust is the system bundle file plus the system directory. OpenSSL parses the whole bundle
// (about 140 certificates, some 10 ms of CPU) for every new connection, while the directory is only read for the
// certificates a chain needs. Both hold the same certificates when the directory is hashed, so the directory alone
// keeps the trust and spares the parsing. Without hashed entries the bundle stays.
struct SystemTrust {
    std::string bundle; // libcurl's default bundle file
    std::string hashedDirectory; // its default directory, when that holds hashed links
};

const SystemTrust& systemTrust()
{
    static const SystemTrust trust = [] {
        SystemTrust t;
        ensureCurlInitialised();
        CURL* curl = LazyCurl::easy_init();
        if (!curl)
            return t;
        char* bundle = nullptr;
        char* directory = nullptr;
        LazyCurl::easy_getinfo(curl, CURLINFO_CAINFO, &bundle);
        LazyCurl::easy_getinfo(curl, CURLINFO_CAPATH, &directory);
        t.bundle = bundle ? bundle : "";
        const std::string path = directory ? directory : "";
        LazyCurl::easy_cleanup(curl);
        DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
        if (!dir)
            return t;
        while (const dirent* entry = ::readdir(dir)) {
            if (isSubjectHashName(entry->d_name)) {
                t.hashedDirectory = path;
                break;
            }
        }
        ::closedir(dir);
        return t;
    }();
    return trust;
}

} // namespace

std::string caBundleFromEnvironment()
{
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (isReadableFile(value))
            return value;
    }
    return {};
}

std::string systemCaDirectory()
{
    return systemTrust().hashedDirectory;
}

std::string extraCaFile()
{
    std::string bundle = caBundleFromEnvironment();
    const SystemTrust& system = systemTrust();
    // Environments often name the system bundle itself; the directory already holds all of it.
    struct stat named {};
    struct stat systemBundle {};
    if (!bundle.empty() && !system.hashedDirectory.empty() && !system.bundle.empty() &&
        ::stat(bundle.c_str(), &named) == 0 && ::stat(system.bundle.c_str(), &systemBundle) == 0 &&
        named.st_dev == systemBundle.st_dev && named.st_ino == systemBundle.st_ino)
        bundle.clear();
    return bundle;
}

void applyTrust(void* handle)
{
    CURL* curl = static_cast<CURL*>(handle);
    const SystemTrust& system = systemTrust();
    // The file option names one file: an extra bundle takes it, and the system store comes from the directory
    // (libcurl's default, left as it is).
    const std::string extra = extraCaFile();
    if (!extra.empty())
        LazyCurl::easy_setopt(curl, CURLOPT_CAINFO, extra.c_str());
    else if (!system.hashedDirectory.empty())
        LazyCurl::easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    else
        LazyCurl::easy_setopt(curl, CURLOPT_CAINFO, system.bundle.empty() ? nullptr : system.bundle.c_str());
}

} // namespace KivoHttp
