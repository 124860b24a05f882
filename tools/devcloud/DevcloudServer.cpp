// The server's life: its domains and their data folder, start and stop, saving and resetting the domains' data.
#include "tools/devcloud/DevcloudServer.h"

#include "tools/devcloud/ColorService.h"
#include "tools/devcloud/ControlService.h"
#include "tools/devcloud/IamService.h"
#include "tools/devcloud/OrraService.h"
#include "tools/devcloud/PlatformText.h"
#include "tools/devcloud/ProxyService.h"
#include "tools/devcloud/RepoService.h"
#include "tools/devcloud/SearchService.h"
#include "tools/devcloud/StorageService.h"
#include "tools/devcloud/TokenApiService.h"
#include "tools/devcloud/WebPages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using nlohmann::json;

namespace devcloud {
namespace {

// Writes the text to "<path>.tmp" and then renames that file over path, so readers of path find
// the old content or the new content and not a partial write. If the stream reports a failure, the
// function returns before the rename and the old file stays as it was.
void writeAtomically(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return;
    }
    // This runs after the inner block has closed the stream, so the temporary file is complete
    // before it replaces path.
    std::rename(tmp.c_str(), path.c_str());
}

// Private to this user: the secret gives the request log (which holds tokens) and the answers away.
void writeSecretFile(const std::string& path, const std::string& secret)
{
    ::unlink(path.c_str());
    // The unlink clears any earlier file. O_EXCL with O_NOFOLLOW then makes the open fail, rather
    // than write through, if a file or symbolic link is at path again. Mode 0600 keeps the new
    // file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    const std::string text = secret + "\n";
    // fchmod sets exactly 0600 whatever the process umask is. The write has to store every byte in
    // one call, or ok is false.
    const bool ok = ::fchmod(fd, 0600) == 0 &&
                    ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // The descriptor is closed before any throw, so a failure does not leave it open.
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

// Looks for the seed in this order: "seed.json" beside the executable (found through the Linux
// /proc/self/exe link), then the build-time seed path if one was defined, then "seed.json" in the
// working directory. Only the first is checked for existence; seed() throws if the chosen path
// cannot be read.
std::string defaultSeedPath()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "seed.json";
        if (std::filesystem::exists(beside))
            return beside.string();
    }
#ifdef KIVO_DEVCLOUD_SEED
    return KIVO_DEVCLOUD_SEED;
#else
    return "seed.json";
#endif
}

} // namespace

// Reads the whole file as bytes into a string. Throws runtime_error if the file cannot be opened,
// and seed() and the constructor pass that on to their callers.
std::string DevcloudServer::readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The list is built once, on the first call: nine platform labels followed by
// WebPages::appLabels(). The constructor refuses a domain name equal to any of these labels, and
// each label gets a DNS name in the certificate.
const std::vector<std::string>& DevcloudServer::hostLabels()
{
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> l = {"proxy",  "iam",  "token-api", "repo",   "storage",
                                      "search", "orra", "color",     "updates"};
        for (const auto& app : WebPages::appLabels())
            l.push_back(app);
        return l;
    }();
    return labels;
}

DevcloudServer::DevcloudServer(DevcloudOptions options) : mOptions(std::move(options))
{
    // Example: "team-2" passes. "-x", "Team", "a_b" and any name of 40 or more characters fail,
    // and so do "control" and every host label such as "iam". A domain name with a label's name
    // would clash with the host names of the default domain.
    for (const auto& name : mOptions.domainNames) {
        bool valid = !name.empty() && name.size() < 40 &&
                     name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos &&
                     name.front() != '-' && name.back() != '-';
        if (!valid || name == "control" ||
            std::find(hostLabels().begin(), hostLabels().end(), name) != hostLabels().end())
            throw std::invalid_argument("bad domain name '" + name +
                                        "' (lower-case letters, digits, dashes; not a host label)");
    }

    // With no data folder given, mkdtemp makes a unique folder under /tmp. mTemporaryData then
    // makes saveDirty do nothing, makes the constructor ignore saved state, and makes the
    // destructor delete the folder.
    if (mOptions.dataDir.empty()) {
        char tmpl[] = "/tmp/kivo-devcloud-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("cannot create a temporary data folder");
        mDataDir = tmpl;
        mTemporaryData = true;
    } else {
        mDataDir = std::filesystem::absolute(mOptions.dataDir).string();
        std::filesystem::create_directories(mDataDir);
    }

    // Example with domainNames {"a"}: localhost, control.localhost, every "<label>.localhost",
    // then a.localhost and every "<label>.a.localhost". The certificate must cover every host the
    // listener serves.
    std::vector<std::string> dns = {"localhost", "control.localhost"};
    // The empty name stands for the default domain. Its folders and files use "default".
    std::vector<std::string> names = {""};
    names.insert(names.end(), mOptions.domainNames.begin(), mOptions.domainNames.end());
    for (const auto& name : names) {
        std::string base = name.empty() ? "localhost" : name + ".localhost";
        if (!name.empty())
            dns.push_back(base);
        for (const auto& label : hostLabels())
            dns.push_back(label + "." + base);
    }
    // The TLS files are kept under "<data folder>/tls" and cover these names plus 127.0.0.1.
    mTls = ensureTlsFiles(mDataDir + "/tls", dns, {"127.0.0.1"});
    // A new secret is made on each construction. It is written to control-secret so that local
    // tools can present it to the control host.
    mControlSecret = randomHex(32);
    writeSecretFile(controlSecretFile(), mControlSecret);

    // The seed is parsed once, even when every domain has saved state, so a missing or malformed
    // seed file stops construction.
    json seedJson = seed();
    for (const auto& name : names) {
        std::string blobs = mDataDir + "/blobs/" + (name.empty() ? "default" : name);
        std::filesystem::create_directories(blobs);
        auto state = std::make_unique<PlatformState>(blobs);
        std::string saved = mDataDir + "/state-" + (name.empty() ? "default" : name) + ".json";
        // A saved "state-<name>.json" file takes the place of the seed only when the data folder
        // is persistent. json::parse throws on a corrupt saved file.
        const json content = !mTemporaryData && std::filesystem::exists(saved) ? json::parse(readText(saved))
                                                                               : seedJson;
        // load returns the inline blob content of the loaded data. The blob files are written
        // inside the write call, under the state's lock.
        state->write([&](PlatformData& data) { storeSeedContent(blobs, data.load(content)); });
        mTenants[name] = std::move(state);
    }

    // The keys are host labels. There is no entry for "updates" or for the app labels in this map.
    mServices["proxy"] = std::make_unique<ProxyService>();
    mServices["token-api"] = std::make_unique<TokenApiService>();
    mServices["iam"] = std::make_unique<IamService>();
    mServices["repo"] = std::make_unique<RepoService>();
    mServices["storage"] = std::make_unique<StorageService>();
    mServices["search"] = std::make_unique<SearchService>();
    mServices["orra"] = std::make_unique<OrraService>();
    mServices["color"] = std::make_unique<ColorService>();
    mPages = std::make_unique<WebPages>();
    // ControlService is given this server by reference.
    mControl = std::make_unique<ControlService>(*this);
}

DevcloudServer::~DevcloudServer()
{
    // The steps run in this order. stop sets mStopping, so the saver loop ends within one 200 ms
    // sleep. Joining the thread keeps its save from overlapping the last one. The final saveDirty
    // writes whatever is still dirty. Last, a temporary folder is removed, and errors are ignored
    // through ec.
    stop();
    if (mSaver.joinable())
        mSaver.join();
    saveDirty();
    if (mTemporaryData) {
        std::error_code ec;
        std::filesystem::remove_all(mDataDir, ec);
    }
}

std::string DevcloudServer::controlSecretFile() const
{
    return mDataDir + "/control-secret";
}

// Exceptions are turned off in the parse (nullptr callback, false), so a syntax error gives a
// discarded value. That case is reported with the path, the same way as a top level that is not an
// object. A file that cannot be read throws from readText.
json DevcloudServer::seed() const
{
    std::string path = mOptions.seedFile.empty() ? defaultSeedPath() : mOptions.seedFile;
    json j = json::parse(readText(path), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw std::runtime_error("seed file " + path + " is not a JSON object");
    return j;
}

std::string DevcloudServer::domainOf(const std::string& name) const
{
    // Example: with mPort 8443, "team" gives "team.localhost:8443" and "" gives "localhost:8443".
    return (name.empty() ? "localhost" : name + ".localhost") + ":" + std::to_string(mPort);
}

std::vector<std::string> DevcloudServer::domains() const
{
    // The default domain comes first, then the named domains in the order of the options.
    std::vector<std::string> out = {domainOf("")};
    for (const auto& name : mOptions.domainNames)
        out.push_back(domainOf(name));
    return out;
}

void DevcloudServer::run()
{
    // The saver thread wakes every 200 ms and calls saveDirty on every fifth wake, about once a
    // second. It checks mStopping on each wake.
    mSaver = std::thread([this] {
        while (!mStopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            static int tick = 0;
            if (++tick % 5 == 0)
                saveDirty();
        }
    });
    // mServer is dereferenced without a check, so it must be set before run() is called. This call
    // blocks while the server listens.
    mServer->listen_after_bind();
}

void DevcloudServer::stop()
{
    // Can be called more than once and before a server exists: the flag is atomic and the pointer
    // is checked. The destructor calls it again.
    mStopping = true;
    if (mServer)
        mServer->stopServing();
}

// The content a seed gives inline, as the blob files its nodes name.
void DevcloudServer::storeSeedContent(const std::string& blobDir, const RepositoryTree::Content& content)
{
    // Each entry becomes the file "<blobDir>/<name>", replacing any file of that name.
    for (const auto& [name, bytes] : content)
        std::ofstream(blobDir + "/" + name, std::ios::binary) << bytes;
}

// For each domain, one locked step takes a snapshot only if the data is dirty and marks it clean.
// A change made after that step sets dirty again and is saved on the next pass. Clean domains
// return null and are skipped. The file is written after the lock is released.
void DevcloudServer::saveDirty()
{
    if (mTemporaryData)
        return;
    for (auto& [name, state] : mTenants) {
        json snapshot = state->write([](PlatformData& data) {
            if (!data.dirty())
                return json();
            json taken = data.snapshot();
            data.markClean();
            return taken;
        });
        if (snapshot.is_null())
            continue;
        // dump(1) indents by one space. The name "" maps to state-default.json, the file the
        // constructor reads.
        writeAtomically(mDataDir + "/state-" + (name.empty() ? "default" : name) + ".json", snapshot.dump(1));
    }
}

void DevcloudServer::resetState()
{
    // Reads the seed file again, so edits to it take effect. Every domain is loaded from it and
    // marked dirty, so the next save replaces its saved state with the seed. Then the server-wide
    // log and overrides are cleared and the feed goes back to its default files.
    json seedJson = seed();
    for (auto& tenant : mTenants) {
        PlatformState& state = *tenant.second;
        // The files are written under the lock, so no request sees a node before its content.
        state.write([&](PlatformData& data) {
            storeSeedContent(state.blobDir(), data.load(seedJson));
            data.markDirty();
        });
    }
    mLog.clear();
    mOverrides.clear();
    mFeed.reset();
}

std::optional<std::string> DevcloudServer::tenantName(const std::string& nameOrDomain) const
{
    // A name matches by its key, by "<name>.localhost:<port>", or, for the default domain, by the
    // aliases "default" and "localhost". Example with port 8443: "team" and "team.localhost:8443"
    // give "team"; "", "default", "localhost" and "localhost:8443" give "".
    for (const auto& [name, state] : mTenants)
        if (name == nameOrDomain || domainOf(name) == nameOrDomain ||
            (name.empty() && (nameOrDomain == "default" || nameOrDomain == "localhost")))
            return name;
    return std::nullopt;
}

PlatformState* DevcloudServer::tenant(const std::string& nameOrDomain)
{
    std::optional<std::string> name = tenantName(nameOrDomain);
    // at() finds the name, because tenantName returned a key of mTenants. An unknown domain gives
    // nullptr.
    return name ? mTenants.at(*name).get() : nullptr;
}

} // namespace devcloud
