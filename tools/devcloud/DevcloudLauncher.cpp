/*
 * Starts a server process for tests, reads its startup lines from a pipe, and then drives it over
 * HTTPS through its control host with libcurl. start() forks and execs the binary with standard
 * output on the pipe and collects the domain, CA bundle, control secret and data folder until
 * "ready". The control calls depend on the port, CA bundle and secret captured there, so they only
 * work after start(). stop() ends the process, escalating from SIGTERM to SIGKILL, and records its
 * wait status. When a dump file is set, the server's request log is copied into a normalised
 * in-memory buffer before every clearing call and at stop, and that buffer is written out at stop.
 */
#include "tools/devcloud/DevcloudLauncher.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

using nlohmann::json;

namespace devcloud {
namespace {

// libcurl write callback that appends each chunk to the std::string given as WRITEDATA. Returning
// the full byte count tells libcurl every byte was taken; any other value would abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Percent-encodes every byte except letters, digits and "-._~" with uppercase hex, so "a b/"
// becomes "a%20b%2F". Bytes are read as unsigned so that isalnum and the shifts see 0–255.
std::string encodeQuery(const std::string& text)
{
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// What differs from one run to the next in a logged text: ports, random hex (tokens, session ids, cookies,
// multipart boundaries) and times.
std::string normalised(std::string text)
{
    // Never destroyed: a launcher with static lifetime stops (and dumps) after function statics are gone.
    static const auto* port = new std::regex(R"((localhost|127\.0\.0\.1)(:|%3[Aa])[0-9]{1,5})");
    static const auto* hexRun = new std::regex("[0-9a-fA-F]{12,}");
    static const auto* isoTime = new std::regex(
        R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?Z?)");
    static const auto* epoch = new std::regex(R"(\b1[6-9][0-9]{8}([0-9]{3})?\b)");
    text = std::regex_replace(text, *port, "$1$2PORT");
    text = std::regex_replace(text, *hexRun, "<HEX>");
    text = std::regex_replace(text, *isoTime, "<TIME>");
    return std::regex_replace(text, *epoch, "<EPOCH>");
}

// One request as a few plain lines, so that two dumps diff line by line.
std::string dumpEntry(const json& e)
{
    // Missing members fall back through json::value to "" or 0, so a sparse entry still yields its
    // fixed header line "== <domain> <label> connection <n>".
    std::string out = "== " + e.value("domainName", "") + " " + e.value("label", "") + " connection " +
                      std::to_string(e.value("connection", 0ULL)) + "\n" + e.value("requestLine", "") + "\n";
    for (const auto& line : e.value("headerLines", json::array()))
        out += line.get<std::string>() + "\n";
    // The body is dumped as a JSON string literal so that newlines and quotes stay on one line, as
    // in `body 5 "hello"`. A "+" after the length marks a truncated body.
    out += "body " + std::to_string(e.value("bodyLength", 0ULL)) + (e.value("bodyTruncated", false) ? "+ " : " ") +
           json(e.value("body", "")).dump() + "\n";
    out += "status " + std::to_string(e.value("status", 0)) + (e.value("dropped", false) ? " dropped" : "");
    if (e.contains("override"))
        out += " override " + std::to_string(e.value("override", 0));
    // Normalisation runs over the whole entry, so headers and bodies lose their ports, hex runs
    // and times as well.
    return normalised(out + "\n");
}

} // namespace

DevcloudLauncher::DevcloudLauncher() = default;

DevcloudLauncher::DevcloudLauncher(Options options) : mOptions(std::move(options)) {}

// Stopping here means a launcher that leaves scope neither leaves the server running nor skips
// writing its dump.
DevcloudLauncher::~DevcloudLauncher()
{
    stop();
}

std::string DevcloudLauncher::binaryPath()
{
    // A non-empty environment value wins over the compile-time path, and the bare program name is
    // the last fallback.
    if (const char* env = std::getenv("KIVO_DEVCLOUD_BIN"); env && *env)
        return env;
#ifdef KIVO_DEVCLOUD_BIN
    return KIVO_DEVCLOUD_BIN;
#else
    return "kivo-devcloud";
#endif
}

void DevcloudLauncher::start()
{
    if (running())
        return;
    // The counter is shared by every launcher in the process, so the second launcher of a program
    // "tests" writes "<dir>/tests-2.log". The name is chosen only once per launcher, even if it is
    // started again.
    if (const char* dumpDir = std::getenv("KIVO_DEVCLOUD_LOG_DUMP"); dumpDir && *dumpDir && mDumpFile.empty()) {
        static std::atomic<int> launchers{0};
        mDumpFile = std::string(dumpDir) + "/" + program_invocation_short_name + "-" + std::to_string(++launchers) +
                    ".log";
    }
    static std::once_flag curlInit;
    // curl_global_init must run before any easy handle exists; the once_flag makes it run once per
    // process however many launchers start.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::string binary = mOptions.binary.empty() ? binaryPath() : mOptions.binary;
    // For example, port 0 with domain names {"a", "b"} gives "--port 0 --domains a,b".
    std::vector<std::string> args = {binary, "--port", std::to_string(mOptions.port)};
    if (!mOptions.domainNames.empty()) {
        std::string list;
        for (const auto& n : mOptions.domainNames)
            list += (list.empty() ? "" : ",") + n;
        args.insert(args.end(), {"--domains", list});
    }
    if (!mOptions.seedFile.empty())
        args.insert(args.end(), {"--seed", mOptions.seedFile});
    if (!mOptions.dataDir.empty())
        args.insert(args.end(), {"--data", mOptions.dataDir});
    if (mOptions.verbose)
        args.push_back("--verbose");

    int fds[2];
    // O_CLOEXEC keeps the read end out of the exec'd server. The child's stdout still reaches the
    // pipe because the descriptor dup2 creates does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("devcloud: pipe failed");
    // The pid is taken before fork so that the child can tell whether its parent died before prctl
    // took effect.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("devcloud: fork failed");
    }
    if (pid == 0) {
        // The server must not outlive a test that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent had already exited, the death signal would never arrive, so the child
        // quits instead.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives fork and exec. Clearing it lets the server receive SIGTERM even
        // if the test thread blocked signals.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Stored before the handshake so that stop() on failure can kill and reap the child.
    mPid = pid;

    std::string buffer;
    bool ready = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 200 ms poll timeout rechecks the 30 s deadline regularly while the server is silent.
        // A timeout and a poll error both simply loop.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        // EOF or a read error means the server closed its output or exited. Waiting ends with
        // ready still false.
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t nl;
        // Only complete lines are parsed; a partial line waits in the buffer for the next chunk.
        // For "control A B", the secret is everything after the second space, "B".
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (line.rfind("domain ", 0) == 0)
                mDomains.push_back(line.substr(7));
            else if (line.rfind("ca ", 0) == 0)
                mCaBundle = line.substr(3);
            else if (line.rfind("control ", 0) == 0 && line.find(' ', 8) != std::string::npos)
                mControlSecret = line.substr(line.find(' ', 8) + 1);
            else if (line.rfind("data ", 0) == 0)
                mDataDir = line.substr(5);
            else if (line == "ready")
                ready = true;
        }
    }
    ::close(fds[0]);
    // Any missing piece counts as failure. stop() kills the child and still writes the dump if one
    // is configured.
    if (!ready || mDomains.empty() || mCaBundle.empty() || mControlSecret.empty()) {
        stop();
        throw std::runtime_error("devcloud: " + binary + " did not start");
    }
    // The port is the text after the last colon of the first domain, so "localhost:40123" gives
    // 40123. This is the real port when 0 was requested, and stoi throws if that text is not
    // numeric.
    mPort = std::stoi(mDomains.front().substr(mDomains.front().rfind(':') + 1));
}

void DevcloudLauncher::stop()
{
    // mPid is -1 before start and after a stop, which makes a second call a no-op.
    if (mPid <= 0)
        return;
    if (!mDumpFile.empty()) {
        // The log can only be fetched from a live server, but the dump is written either way,
        // keeping whatever earlier saves collected.
        if (running())
            keepLogForDump();
        writeDump();
    }
    ::kill(mPid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid returns 0 while the child lives; a reaped pid or -1 ends the loop. Polling every 20
    // ms runs until the 5 s deadline passes.
    while (::waitpid(mPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, &status, 0);
            // A killed server leaves its temporary data folder behind (uploads can make it gigabytes).
            if (mOptions.dataDir.empty() && !mDataDir.empty()) {
                std::error_code ec;
                std::filesystem::remove_all(mDataDir, ec);
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stays 0 if waitpid returned -1 without filling status.
    mExitStatus = status;
    mPid = -1;
}

bool DevcloudLauncher::running() const
{
    // Signal 0 only checks that the pid exists, so an exited child not yet reaped still counts as
    // running.
    return mPid > 0 && ::kill(mPid, 0) == 0;
}

std::string DevcloudLauncher::domain(const std::string& name) const
{
    // With name "a" and port 40123 this gives "a.localhost:40123".
    return (name.empty() ? "localhost" : name + ".localhost") + ":" + std::to_string(mPort);
}

std::string DevcloudLauncher::url(const std::string& label, const std::string& path, const std::string& name) const
{
    return "https://" + (label.empty() ? "" : label + ".") + domain(name) + path;
}

std::string DevcloudLauncher::feedFolderUrl(const std::string& name) const
{
    return url("updates", "/kivoSSO/linux/", name);
}

json DevcloudLauncher::deploymentOverride() const
{
    // All three families get the same list of served domains.
    return {{"updateFeedURL", feedFolderUrl()},
            {"startPage", url("www", "/")},
            {"vedeSampleSite", url("vede", "/index.html")},
            {"webFontTestPage", url("www", "/font-test.html")},
            {"cookieTestPage", url("www", "/cookie-test.html")},
            {"developmentDelayURL", url("www", "/delay/10")},
            {"developmentInvalidTokenURL", url("proxy", "/session/current/info")},
            {"families", {{"production", mDomains}, {"development", mDomains}, {"preProduction", mDomains}}}};
}

DevcloudLauncher::Reply DevcloudLauncher::control(const std::string& method, const std::string& path,
                                                  const std::string& body) const
{
    Reply reply;
    // Each call uses a fresh handle; if none can be made, the Reply keeps status 0.
    CURL* curl = curl_easy_init();
    if (!curl)
        return reply;
    std::string target = "https://control.localhost:" + std::to_string(mPort) + path;
    std::string resolve = "control.localhost:" + std::to_string(mPort) + ":127.0.0.1";
    curl_slist* resolves = curl_slist_append(nullptr, resolve.c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("Authorization: Bearer " + mControlSecret).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolves);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CAINFO, mCaBundle.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters when tests call from
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (method != "GET" && method != "DELETE") {
        // The explicit size means the body is sent as counted bytes rather than up to its first
        // NUL.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // The status is read only after a successful transfer; otherwise it stays 0, meaning
    // unreachable.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolves);
    curl_easy_cleanup(curl);
    return reply;
}

json DevcloudLauncher::controlJson(const std::string& method, const std::string& path, const std::string& body) const
{
    Reply r = control(method, path, body);
    // Any status but 200 throws, including 0 from an unreachable server. json::parse also throws
    // on a body that is not JSON.
    if (r.status != 200)
        throw std::runtime_error("devcloud control " + method + " " + path + ": " + std::to_string(r.status) + " " +
                                 r.body);
    return json::parse(r.body);
}

int DevcloudLauncher::addOverride(const json& spec) const
{
    return controlJson("POST", "/overrides", spec.dump())["id"].get<int>();
}

void DevcloudLauncher::removeOverride(int id) const
{
    // Calls control() directly, so a failed removal is ignored.
    control("DELETE", "/overrides/" + std::to_string(id));
}

void DevcloudLauncher::clearOverrides() const
{
    controlJson("DELETE", "/overrides", "");
}

json DevcloudLauncher::requestLog(const std::string& label, const std::string& name) const
{
    // The label is always sent, with empty meaning every label; the domain is sent only when
    // named.
    std::string query = "/log?label=" + encodeQuery(label);
    if (!name.empty())
        query += "&domain=" + encodeQuery(name);
    return controlJson("GET", query, "");
}

void DevcloudLauncher::clearLog() const
{
    // Saves the log to the dump before the server empties it; this does nothing when no dump is
    // configured.
    keepLogForDump();
    controlJson("DELETE", "/log", "");
}

std::string DevcloudLauncher::issueToken(const std::string& login, const std::string& name) const
{
    json body = {{"login", login}};
    if (!name.empty())
        body["domain"] = name;
    return controlJson("POST", "/tokens", body.dump())["token"].get<std::string>();
}

void DevcloudLauncher::setTokenValid(const std::string& token, bool valid, const std::string& name) const
{
    json body = {{"token", token}};
    if (!name.empty())
        body["domain"] = name;
    controlJson("POST", valid ? "/tokens/validate" : "/tokens/invalidate", body.dump());
}

json DevcloudLauncher::tokens(const std::string& name) const
{
    return controlJson("GET", "/tokens?domain=" + encodeQuery(name), "");
}

void DevcloudLauncher::setFeedFile(const std::string& file, const std::string& content) const
{
    controlJson("PUT", "/feed/" + file, content);
}

void DevcloudLauncher::resetState() const
{
    keepLogForDump();
    controlJson("POST", "/reset", "");
}

void DevcloudLauncher::keepLogForDump() const
{
    if (mDumpFile.empty())
        return;
    // Fetches the whole log. It records marker lines instead of throwing, because stop() and the
    // destructor call it.
    Reply r = control("GET", "/log?label=");
    if (r.status != 200) {
        mDump += "== log unavailable: " + std::to_string(r.status) + "\n";
        return;
    }
    // Parsing with exceptions disabled returns a discarded value on invalid JSON, which is not an
    // array.
    json entries = json::parse(r.body, nullptr, false);
    if (!entries.is_array()) {
        mDump += "== log unreadable\n";
        return;
    }
    for (const auto& entry : entries)
        mDump += dumpEntry(entry);
}

void DevcloudLauncher::writeDump() const
{
    // Truncation is fine because mDump holds every earlier save in arrival order.
    std::ofstream out(mDumpFile, std::ios::binary | std::ios::trunc);
    out << mDump;
}

long DevcloudLauncher::peakMemoryKiB() const
{
    if (mPid <= 0)
        return -1;
    std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
    std::string line;
    // A line such as "VmHWM:   12345 kB" yields 12345, since strtol skips the spaces and stops at
    // " kB". An unreadable file, as when the process is gone, gives -1.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace devcloud
