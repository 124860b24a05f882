// The window's session-bus service under load: ten clients, each on a bus connection of its own, call Status and
// GetToken of the running kivoSSO (the real program, signed in and idle) 1,000 times in all, against the same
// number of org.freedesktop.DBus.Peer.Ping calls to the same process (which its bus library answers without the
// GUI thread). Reports p50 and p99 answer times and their ratios to Ping's, and the largest gap of the window's GUI
// event loop while the service calls run (the app's KIVO_EVENT_LOOP_GAPS hook), which must stay under 50 ms. The
// local platform holds every request 5 s during the calls: a call that waited on the network would show in p99.
//
//   bash scripts/with-display.sh build/bench/app/app_bus_bench [rounds]        (default 3)
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kService = "example.kivocloud.kivoSSO";
const char* const kPath = "/example/kivocloud/kivoSSO";
const char* const kInterface = "example.kivocloud.kivoSSO";
constexpr int kClients = 10;
constexpr int kCalls = 1000;
constexpr double kGapLimitMs = 50.0;

double monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

bool waitUntil(const std::function<bool()>& condition, int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return condition();
}

// One call's answer time, by what was asked.
struct Sample {
    std::string method;
    double ms;
};

struct Phase {
    std::vector<Sample> samples;
    int errors = 0;
    std::string firstError;
    double startMs = 0;
    double endMs = 0;
};

// kClients threads, each with a connection of its own, make kCalls calls in all; `makeCall(i)` is the i-th call of
// a client. The clients start together.
Phase runClients(const std::function<QDBusMessage(int)>& makeCall)
{
    Phase phase;
    std::vector<std::vector<Sample>> perClient(kClients);
    std::vector<std::string> errors(kClients);
    std::vector<int> errorCounts(kClients, 0);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            const QString name = QStringLiteral("bench-client-%1").arg(c);
            {
                QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
                ++ready;
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < kCalls / kClients; ++i) {
                    const QDBusMessage call = makeCall(i);
                    const auto start = std::chrono::steady_clock::now();
                    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    if (reply.type() != QDBusMessage::ReplyMessage) {
                        if (errorCounts[c]++ == 0)
                            errors[c] = reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
                        continue;
                    }
                    perClient[c].push_back({call.member().toStdString(), ms});
                }
            }
            QDBusConnection::disconnectFromBus(name);
        });
    }
    while (ready < kClients)
        std::this_thread::yield();
    phase.startMs = monotonicMs();
    go = true;
    for (auto& t : threads)
        t.join();
    phase.endMs = monotonicMs();
    for (int c = 0; c < kClients; ++c) {
        phase.samples.insert(phase.samples.end(), perClient[c].begin(), perClient[c].end());
        phase.errors += errorCounts[c];
        if (phase.firstError.empty())
            phase.firstError = errors[c];
    }
    return phase;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// The largest gap the app's probe recorded within [from, to] (its timer's period when none was longer than 4 ms),
// and whether the probe ran then (a heartbeat or a gap after `to`).
double largestGap(const std::string& file, double from, double to, bool* probed)
{
    std::ifstream in(file);
    double at = 0, gap = 0, largest = 2.0;
    *probed = false;
    while (in >> at >> gap) {
        // A gap ends at `at`: it overlaps the window when it ends after `from` and starts before `to`.
        if (at >= from && at - gap <= to && gap > largest)
            largest = gap;
        if (at >= to)
            *probed = true;
    }
    return largest;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QCoreApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run under scripts/with-display.sh\n");
        return 2;
    }
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value()) {
        std::fprintf(stderr, "a kivoSSO already holds %s on this bus\n", kService);
        return 2;
    }

    devcloud::DevcloudLauncher cloud;
    cloud.start();
    testsupport::TempDir data;
    const std::string domain = cloud.domain();
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    QV::writeFileAtomic(data.file("deployment.json"), cloud.deploymentOverride().dump());
    QV::mkdir(data.file("Kivo/kivoSSO.app"));
    QV::writeFileAtomic(data.file("Kivo/kivoSSO.app/kivoSSO_Prefs.json.txt"),
                        nlohmann::json{{"domain", domain}, {"domainList", {domain}}}.dump());
    SSO::TokenStorage(domain).SetToken(cloud.issueToken("alice"));
    const std::string gapsFile = data.file("event-loop-gaps.txt");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(data.path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(data.file("config")));
    env.insert("CURL_CA_BUNDLE", QString::fromStdString(cloud.caBundle()));
    env.insert("KIVO_DEPLOYMENT_OVERRIDE", QString::fromStdString(data.file("deployment.json")));
    env.insert("KIVO_EVENT_LOOP_GAPS", QString::fromStdString(gapsFile));
    QProcess window;
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(KIVO_APP_EXECUTABLE, {});
    auto stop = [&] {
        window.terminate();
        if (!window.waitForFinished(10000))
            window.kill();
        window.waitForFinished(10000);
    };
    const QString qDomain = QString::fromStdString(domain);
    auto statusCall = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Status");
        call << qDomain;
        return call;
    };
    // Idle: signed in, the first refresh shown, the probe running.
    const bool up = waitUntil(
        [&] {
            const QDBusMessage reply = QDBusConnection::sessionBus().call(statusCall(), QDBus::Block, 10000);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return false;
            const QVariantMap status = qdbus_cast<QVariantMap>(reply.arguments().first());
            return status.value("SignedIn").toBool() && status.value("LastChecked").toLongLong() > 0;
        },
        90);
    if (!up) {
        std::fprintf(stderr, "kivoSSO did not come up signed in on the bus\n");
        stop();
        return 1;
    }
    bool probed = false;
    waitUntil(
        [&] {
            // A line from the last two seconds (a heartbeat comes every second).
            largestGap(gapsFile, 0, monotonicMs() - 2000, &probed);
            return probed;
        },
        10);
    if (!probed) {
        std::fprintf(stderr, "kivoSSO did not start its event-loop probe (KIVO_EVENT_LOOP_GAPS)\n");
        stop();
        return 1;
    }
    // Let the first refresh's workers finish.
    QThread::msleep(1000);

    // Every platform request waits 5 s from here on.
    cloud.addOverride({{"delayMs", 5000}});
    cloud.clearLog();

    std::map<std::string, std::vector<double>> times;
    int errors = 0;
    std::string firstError;
    std::vector<double> serviceGaps, pingGaps; // the largest gap of each phase
    for (int round = 0; round < rounds; ++round) {
        for (int part = 0; part < 2; ++part) {
            // The order alternates from round to round.
            const bool service = (part == 0) == (round % 2 == 0);
            const Phase phase = runClients([&](int i) {
                if (!service)
                    return QDBusMessage::createMethodCall(kService, "/", "org.freedesktop.DBus.Peer", "Ping");
                if (i % 2 == 0)
                    return statusCall();
                QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetToken");
                call << qDomain;
                return call;
            });
            for (const Sample& s : phase.samples)
                times[s.method].push_back(s.ms);
            errors += phase.errors;
            if (firstError.empty())
                firstError = phase.firstError;
            // The probe writes its next line at most a second later.
            waitUntil(
                [&] {
                    largestGap(gapsFile, phase.startMs, phase.endMs, &probed);
                    return probed;
                },
                5);
            (service ? serviceGaps : pingGaps).push_back(largestGap(gapsFile, phase.startMs, phase.endMs, &probed));
        }
    }
    const size_t platformRequests = cloud.requestLog().size();
    cloud.clearOverrides();
    stop();

    std::printf("app_bus_bench: %d rounds; each round %d clients make %d calls in all to the idle, signed-in "
                "kivoSSO, once alternating Status and GetToken, once Ping\n",
                rounds, kClients, kCalls);
    const std::vector<double>& ping = times["Ping"];
    const double pingP50 = percentile(ping, 0.5), pingP99 = percentile(ping, 0.99);
    std::printf("  %-10s %6s %9s %9s %9s %9s\n", "call", "calls", "p50 ms", "p99 ms", "p50/Ping", "p99/Ping");
    for (const char* method : {"Ping", "Status", "GetToken"}) {
        const std::vector<double>& v = times[method];
        const double p50 = percentile(v, 0.5), p99 = percentile(v, 0.99);
        std::printf("  %-10s %6zu %9.3f %9.3f %9.2f %9.2f\n", method, v.size(), p50, p99,
                    pingP50 > 0 ? p50 / pingP50 : 0.0, pingP99 > 0 ? p99 / pingP99 : 0.0);
    }
    // Ping does not reach the GUI thread: its rounds show what the machine alone does to the event loop.
    const auto list = [](const std::vector<double>& gaps) {
        std::string text;
        for (const double gap : gaps)
            text += (text.empty() ? "" : ", ") + std::to_string(int(std::lround(gap)));
        return text;
    };
    const double worstGap = *std::max_element(serviceGaps.begin(), serviceGaps.end());
    std::printf("  largest GUI event-loop gap: %.1f ms during the Status/GetToken calls (limit %.0f ms); by round, "
                "ms: %s during Status/GetToken, %s during Ping\n",
                worstGap, kGapLimitMs, list(serviceGaps).c_str(), list(pingGaps).c_str());
    std::ifstream loadavg("/proc/loadavg");
    std::string load1;
    loadavg >> load1;
    std::printf("  load average (1 min) at the end: %s on %u cores\n", load1.c_str(),
                std::thread::hardware_concurrency());
    std::printf("  platform requests during the calls (each held 5 s): %zu\n", platformRequests);
    if (errors > 0)
        std::printf("  %d calls failed; the first: %s\n", errors, firstError.c_str());
    const bool ok = errors == 0 && worstGap < kGapLimitMs;
    std::printf("  %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
