#include "tools/devcloud/DevcloudServer.h"

#include "tools/devcloud/Clock.h"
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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

using nlohmann::json;

namespace devcloud {
namespace {

constexpr size_t kLoggedBodyLimit = 1024 * 1024;
constexpr size_t kMaxUploadBytes = 64ULL * 1024 * 1024 * 1024;
const char* kServerHeader = "kivo-devcloud/1.0";

// The answer's Date header (RFC 9110 form), which clients use to judge their clock.
std::string httpDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeAtomically(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return;
    }
    std::rename(tmp.c_str(), path.c_str());
}

// Private to this user: the secret gives the request log (which holds tokens) and the answers away.
void writeSecretFile(const std::string& path, const std::string& secret)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    const std::string text = secret + "\n";
    const bool ok = ::fchmod(fd, 0600) == 0 &&
                    ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

// Compares without an early exit, so the time taken tells nothing about the secret.
bool sameSecret(const std::string& given, const std::string& secret)
{
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
    return diff == 0 && !secret.empty();
}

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
    for (const auto& name : mOptions.domainNames) {
        bool valid = !name.empty() && name.size() < 40 &&
                     name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos &&
                     name.front() != '-' && name.back() != '-';
        if (!valid || name == "control" ||
            std::find(hostLabels().begin(), hostLabels().end(), name) != hostLabels().end())
            throw std::invalid_argument("bad domain name '" + name +
                                        "' (lower-case letters, digits, dashes; not a host label)");
    }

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

    std::vector<std::string> dns = {"localhost", "control.localhost"};
    std::vector<std::string> names = {""};
    names.insert(names.end(), mOptions.domainNames.begin(), mOptions.domainNames.end());
    for (const auto& name : names) {
        std::string base = name.empty() ? "localhost" : name + ".localhost";
        if (!name.empty())
            dns.push_back(base);
        for (const auto& label : hostLabels())
            dns.push_back(label + "." + base);
    }
    mTls = ensureTlsFiles(mDataDir + "/tls", dns, {"127.0.0.1"});
    mControlSecret = randomHex(32);
    writeSecretFile(controlSecretFile(), mControlSecret);

    json seedJson = seed();
    for (const auto& name : names) {
        std::string blobs = mDataDir + "/blobs/" + (name.empty() ? "default" : name);
        std::filesystem::create_directories(blobs);
        auto state = std::make_unique<PlatformState>(blobs);
        std::string saved = mDataDir + "/state-" + (name.empty() ? "default" : name) + ".json";
        const json content = !mTemporaryData && std::filesystem::exists(saved) ? json::parse(readText(saved))
                                                                               : seedJson;
        state->write([&](PlatformData& data) { storeSeedContent(blobs, data.load(content)); });
        mTenants[name] = std::move(state);
    }

    mServices["proxy"] = std::make_unique<ProxyService>();
    mServices["token-api"] = std::make_unique<TokenApiService>();
    mServices["iam"] = std::make_unique<IamService>();
    mServices["repo"] = std::make_unique<RepoService>();
    mServices["storage"] = std::make_unique<StorageService>();
    mServices["search"] = std::make_unique<SearchService>();
    mServices["orra"] = std::make_unique<OrraService>();
    mServices["color"] = std::make_unique<ColorService>();
    mPages = std::make_unique<WebPages>();
    mControl = std::make_unique<ControlService>(*this);
}

DevcloudServer::~DevcloudServer()
{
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

json DevcloudServer::seed() const
{
    std::string path = mOptions.seedFile.empty() ? defaultSeedPath() : mOptions.seedFile;
    json j = json::parse(readText(path), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw std::runtime_error("seed file " + path + " is not a JSON object");
    return j;
}

void DevcloudServer::bind()
{
    mServer = std::make_unique<TlsHttpServer>(mTls.serverCert, mTls.serverKey);
    mServer->new_task_queue = [] { return new httplib::ThreadPool(64); };
    mServer->set_default_headers({{"Server", kServerHeader}});
    mServer->set_payload_max_length(kMaxUploadBytes);
    mServer->set_keep_alive_max_count(1000);
    // Answers go out as several TLS records; without this, delayed ACKs add 40 ms to each.
    mServer->set_tcp_nodelay(true);
    mServer->set_read_timeout(60, 0);
    mServer->set_write_timeout(60, 0);

    auto plain = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); };
    auto withReader = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
        dispatch(req, res, &r);
    };
    mServer->Get(".*", plain);
    mServer->Options(".*", plain);
    mServer->Post(".*", withReader);
    mServer->Put(".*", withReader);
    mServer->Patch(".*", withReader);
    mServer->Delete(".*", withReader);
    // A client that waits for "100 Continue" must hear the refusal before it sends the body; answering 100 first
    // and 413 later races with the client's upload and can leave it with no final status at all.
    mServer->set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos || length.size() >= 19)
            return 100;
        const bool storage = req.get_header_value("Host").rfind("storage.", 0) == 0 && req.method == "PUT";
        if (std::stoull(length) <= (storage ? kMaxUploadBytes : ServiceCall::kBodyLimit))
            return 100;
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content(
            json{{"error", "payload_too_large"}, {"message", "request body too large"}, {"status", 413}}.dump(),
            "application/json");
        return 413;
    });
    mServer->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Refuse bodies before anything reads them: too large ones (only the storage host takes big ones),
        // and any body on methods whose bodies httplib would leave unread in the stream.
        auto refuse = [&](int status, const char* code, const char* message) {
            res.status = status;
            res.set_header("Connection", "close");
            res.set_content(json{{"error", code}, {"message", message}, {"status", status}}.dump(), "application/json");
            if (auto* conn = TlsHttpServer::currentConnection())
                conn->closeAfterResponse = true;
            return httplib::Server::HandlerResponse::Handled;
        };
        std::string length = req.get_header_value("Content-Length");
        bool bodiless = req.method == "HEAD" || req.method == "GET" || req.method == "OPTIONS";
        if (!length.empty()) {
            bool digits = length.find_first_not_of("0123456789") == std::string::npos && length.size() < 19;
            if (!digits)
                return refuse(400, "bad_request", "malformed Content-Length");
            unsigned long long n = std::stoull(length);
            bool storage = req.get_header_value("Host").rfind("storage.", 0) == 0 && req.method == "PUT";
            if (n > (storage ? kMaxUploadBytes : ServiceCall::kBodyLimit))
                return refuse(413, "payload_too_large", "request body too large");
            if (bodiless && n > 0)
                return refuse(400, "bad_request", "no body allowed with this method");
        }
        if (bodiless && req.has_header("Transfer-Encoding"))
            return refuse(400, "bad_request", "no body allowed with this method");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    mServer->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A request that could not even be parsed leaves the stream out of step: the connection closes.
        auto* conn = TlsHttpServer::currentConnection();
        if (conn && conn->rawHead.empty())
            res.set_header("Connection", "close");
        if (!res.body.empty())
            return;
        std::string message = res.status == 404 ? "no route for " + req.method + " " + req.path
                                                : "the request could not be handled";
        res.set_content(json{{"error", res.status == 404 ? "not_found" : "bad_request"},
                             {"message", message},
                             {"status", res.status}}
                            .dump(-1, ' ', false, json::error_handler_t::replace),
                        "application/json");
    });
    mServer->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(json{{"error", "internal"}, {"message", what}, {"status", 500}}.dump(
                            -1, ' ', false, json::error_handler_t::replace),
                        "application/json");
    });

    mPort = mOptions.port == 0 ? mServer->bind_to_any_port("127.0.0.1")
                               : (mServer->bind_to_port("127.0.0.1", mOptions.port) ? mOptions.port : -1);
    if (mPort <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(mOptions.port));
}

std::string DevcloudServer::domainOf(const std::string& name) const
{
    return (name.empty() ? "localhost" : name + ".localhost") + ":" + std::to_string(mPort);
}

std::vector<std::string> DevcloudServer::domains() const
{
    std::vector<std::string> out = {domainOf("")};
    for (const auto& name : mOptions.domainNames)
        out.push_back(domainOf(name));
    return out;
}

void DevcloudServer::run()
{
    mSaver = std::thread([this] {
        while (!mStopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            static int tick = 0;
            if (++tick % 5 == 0)
                saveDirty();
        }
    });
    mServer->listen_after_bind();
}

void DevcloudServer::stop()
{
    mStopping = true;
    if (mServer)
        mServer->stopServing();
}

// The content a seed gives inline, as the blob files its nodes name.
void DevcloudServer::storeSeedContent(const std::string& blobDir, const RepositoryTree::Content& content)
{
    for (const auto& [name, bytes] : content)
        std::ofstream(blobDir + "/" + name, std::ios::binary) << bytes;
}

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
        writeAtomically(mDataDir + "/state-" + (name.empty() ? "default" : name) + ".json", snapshot.dump(1));
    }
}

void DevcloudServer::resetState()
{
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
    for (const auto& [name, state] : mTenants)
        if (name == nameOrDomain || domainOf(name) == nameOrDomain ||
            (name.empty() && (nameOrDomain == "default" || nameOrDomain == "localhost")))
            return name;
    return std::nullopt;
}

PlatformState* DevcloudServer::tenant(const std::string& nameOrDomain)
{
    std::optional<std::string> name = tenantName(nameOrDomain);
    return name ? mTenants.at(*name).get() : nullptr;
}

bool DevcloudServer::parseHost(const std::string& hostHeader, std::string& tenantName, std::string& label,
                               bool& control) const
{
    control = false;
    std::string host = hostHeader;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']') == std::string::npos)
        host = host.substr(0, colon);
    std::transform(host.begin(), host.end(), host.begin(), ::tolower);
    if (host == "localhost" || host == "127.0.0.1") {
        tenantName.clear();
        label.clear();
        return true;
    }
    const std::string suffix = ".localhost";
    if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string prefix = host.substr(0, host.size() - suffix.size());
    size_t dot = prefix.find('.');
    if (dot == std::string::npos) {
        if (prefix == "control") {
            control = true;
            return true;
        }
        if (mTenants.count(prefix)) {
            tenantName = prefix;
            label.clear();
            return true;
        }
        tenantName.clear();
        label = prefix;
    } else {
        label = prefix.substr(0, dot);
        tenantName = prefix.substr(dot + 1);
        if (!mTenants.count(tenantName) || tenantName.empty())
            return false;
    }
    return std::find(hostLabels().begin(), hostLabels().end(), label) != hostLabels().end();
}

void DevcloudServer::dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader)
{
    res.set_header("Date", httpDate());
    std::string tenantName, label;
    bool control = false;
    std::string hostHeader = req.get_header_value("Host");
    if (!parseHost(hostHeader, tenantName, label, control)) {
        ServiceCall call(req, res, reader, *mTenants.at(""), "", domainOf(""));
        call.drainBody();
        call.error(404, "unknown_host", "no platform host " + hostHeader);
        return;
    }
    PlatformState& state = *mTenants.at(tenantName);
    if (control) {
        ServiceCall call(req, res, reader, state, "control", domainOf(""));
        auto* conn = TlsHttpServer::currentConnection();
        std::string peer = conn ? conn->peerAddress : req.remote_addr;
        if (peer.rfind("127.", 0) != 0 && peer != "::1" && peer != "::ffff:127.0.0.1") {
            call.error(403, "forbidden", "the control host answers loopback clients only");
            return;
        }
        // Loopback alone is not enough: every local user can reach it.
        if (!sameSecret(req.get_header_value("Authorization"), "Bearer " + mControlSecret)) {
            call.drainBody();
            call.error(401, "unauthorized",
                       "the control host needs \"Authorization: Bearer <secret>\" (see " + controlSecretFile() + ")");
            return;
        }
        try {
            if (!mControl->handle(call))
                call.error(404, "not_found", "no control route " + req.method + " " + call.path);
            call.drainBody();
        } catch (const std::exception& e) {
            call.error(400, "bad_request", e.what());
        }
        return;
    }

    uint64_t seq = mLog.nextSequence();
    ServiceCall call(req, res, reader, state, label, domainOf(tenantName));
    if (mOptions.verbose)
        std::cerr << "devcloud: " << req.method << " https://" << hostHeader << req.target << std::endl;

    int overrideId = 0;
    std::optional<Override> ov = mOverrides.take(call.domain, tenantName.empty() ? "default" : tenantName, label,
                                                 req.method, call.path, req.target);
    if (ov) {
        overrideId = ov->id;
        if (ov->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ov->delayMs));
        if (ov->drop) {
            logCall(seq, call, tenantName, true, overrideId);
            TlsHttpServer::dropCurrentConnection();
            return;
        }
        if (ov->status != 0 || ov->body) {
            std::string ignored;
            if (reader && !call.readBody(ignored)) {
                logCall(seq, call, tenantName, false, overrideId);
                return;
            }
            res.status = ov->status != 0 ? ov->status : 200;
            res.set_content(ov->body.value_or(""), ov->contentType.c_str());
            for (const auto& [name, value] : ov->headers.items())
                res.set_header(name, value.get<std::string>());
            logCall(seq, call, tenantName, false, overrideId);
            return;
        }
    }

    bool handled = false;
    try {
        if (TokenApiService::handleHopVisit(call) || WebPages::swagger(call)) {
            handled = true;
        } else if (label.empty() && call.path == "/ca.pem" && req.method == "GET") {
            call.text(200, readText(mTls.caCert), "application/x-pem-file");
            handled = true;
        } else if (label == "updates") {
            handled = mFeed.handle(call);
        } else {
            auto service = mServices.find(label);
            if (service != mServices.end())
                handled = service->second->handle(call);
            if (!handled)
                handled = mPages->handle(call);
        }
        if (!handled) {
            std::string ignored;
            if (!reader || call.readBody(ignored))
                call.error(404, "not_found",
                           "no route " + req.method + " " + call.path + " on host " +
                               (label.empty() ? "(bare domain)" : label));
        }
    } catch (const nlohmann::json::exception& e) {
        call.error(400, "bad_request", std::string("unexpected JSON: ") + e.what());
    } catch (const std::exception& e) {
        call.error(500, "internal", e.what());
    }

    call.drainBody();
    // Pages can be asked to carry the cloud error header, as the platform does after a session problem.
    if (req.has_param("kccError"))
        res.set_header("kivocloud-api-code", req.get_param_value("kccError"));
    if (ov)
        for (const auto& [name, value] : ov->headers.items())
            res.set_header(name, value.get<std::string>());
    logCall(seq, call, tenantName, false, overrideId);
}

void DevcloudServer::logCall(uint64_t seq, const ServiceCall& call, const std::string& tenantName, bool dropped,
                             int overrideId)
{
    json entry;
    entry["seq"] = seq;
    entry["time"] = Clock::now();
    entry["domain"] = call.domain;
    entry["domainName"] = tenantName.empty() ? "default" : tenantName;
    entry["host"] = call.req.get_header_value("Host");
    entry["label"] = call.label;
    entry["method"] = call.req.method;
    entry["target"] = call.req.target;
    entry["path"] = call.path;
    std::string requestLine;
    json headerLines, headers;
    auto* conn = TlsHttpServer::currentConnection();
    RequestLog::splitHead(conn ? conn->rawHead : "", requestLine, headerLines, headers);
    entry["connection"] = conn ? conn->serial : 0;
    entry["requestLine"] = requestLine;
    entry["headerLines"] = headerLines;
    entry["headers"] = headers;
    if (call.bodyWasRead()) {
        const std::string& body = call.bodyText();
        entry["bodyLength"] = body.size();
        entry["body"] = body.size() > kLoggedBodyLimit ? body.substr(0, kLoggedBodyLimit) : body;
        entry["bodyTruncated"] = body.size() > kLoggedBodyLimit;
    } else {
        entry["bodyLength"] = call.streamedLength;
        entry["body"] = "";
        entry["bodyTruncated"] = call.streamedLength > 0;
    }
    entry["status"] = dropped ? 0 : call.res.status;
    entry["dropped"] = dropped;
    if (overrideId)
        entry["override"] = overrideId;
    // Bodies are bytes; keep them loggable even when they are not UTF-8.
    entry = json::parse(entry.dump(-1, ' ', false, json::error_handler_t::replace));
    mLog.add(std::move(entry));
}

} // namespace devcloud
