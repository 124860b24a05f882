// Home window benchmarks, each against a baseline measured in the same run:
//  1. start to first painted window: the home window started as kivoSSO starts it (app_bench_home_window, linking
//     what kivoSSO links) against a plain Qt Widgets window (app_bench_plain_window, linking Qt Widgets only), in
//     wall time and in the CPU time the child has used by then; and, as a second line, the home window against a
//     minimal window within this one program;
//  2. one sign-in status refresh against the local platform (until the details worker has answered), against
//     the same requests made by plain libcurl in this process (a new handle per request, and one handle kept),
//     and by the curl tool;
//  3. resident memory when idle before any sign-in, against the same two baselines (median of the first three
//     rounds), with the difference by mapping.
// Run on a display: bash scripts/with-display.sh build/bench/app/app_bench [rounds]
#include "FirstPaint.h"

#include "app/HomeWindow.h"
#include "app/ProcessMemory.h"
#include "app/QtConsole.h"
#include "app/Resources.h"
#include "bench/foundation/PlainCurl.h"
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

int runChild(int argc, char** argv, bool home)
{
    // As the app's main does first.
    if (home)
        ProcessMemory::configureAtStart();
    QApplication app(argc, argv);
    initFrameworkResources();
    FirstPaint paint;
    std::unique_ptr<QWidget> window;
    if (home) {
        window = std::make_unique<HomeWindow>();
    } else {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new QLabel("minimal"));
        window->resize(400, 480);
    }
    window->installEventFilter(&paint);
    window->show();
    return app.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long residentKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Resident KiB by mapping: a file by its name, "[heap]", "[stack]", or "anonymous" for the rest (thread stacks,
// malloc arenas of other threads, Qt's and the toolkit's own anonymous memory).
std::map<std::string, long> residentByMapping(qint64 pid)
{
    std::map<std::string, long> out;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, name;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            out[name] += std::atol(line.c_str() + 4);
            continue;
        }
        // A mapping's first line: "start-end perms offset dev inode [path]"; field lines start with a name and ':'.
        const auto space = line.find(' ');
        if (space == std::string::npos || line.find('-') > space)
            continue;
        const auto path = line.find_first_of("/[", space);
        name = path == std::string::npos ? "anonymous" : line.substr(line.find_last_of('/') + 1);
        if (path != std::string::npos && line[path] == '[')
            name = line.substr(path);
    }
    return out;
}

struct ChildRun {
    double msToPaint = -1;
    double cpuMsToPaint = -1;
    long idleRssKiB = -1;
    std::map<std::string, long> idleByMapping;
};

// Starts a window program (this one with a mode, or a program beside it) and waits for its first paint;
// optionally samples its memory after `idleMs` of idling.
ChildRun runWindowProgram(const QString& program, const QStringList& args, int idleMs)
{
    ChildRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(program, args);
    while (child.state() != QProcess::NotRunning && !child.canReadLine())
        child.waitForReadyRead(100);
    const QList<QByteArray> line = child.canReadLine() ? child.readLine().trimmed().split(' ') : QList<QByteArray>();
    if (line.size() == 2 && line[0] == "painted") {
        run.msToPaint = clock.nsecsElapsed() / 1e6;
        run.cpuMsToPaint = line[1].toLongLong() / 1e3;
    }
    if (idleMs > 0 && run.msToPaint >= 0) {
        QTest::qWait(idleMs);
        run.idleRssKiB = residentKiB(child.processId());
        run.idleByMapping = residentByMapping(child.processId());
    }
    child.terminate();
    if (!child.waitForFinished(5000))
        child.kill();
    child.waitForFinished(5000);
    return run;
}

ChildRun runWindowChild(const QString& mode, int idleMs)
{
    return runWindowProgram(QCoreApplication::applicationFilePath(), {mode}, idleMs);
}

// A program built beside this one.
QString sibling(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Waits, without polling, until the console shows `text`; false after 10 s.
bool waitForConsole(QtConsole* console, const QString& text)
{
    if (console->toPlainText().contains(text))
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(console->document(), &QTextDocument::contentsChanged, &loop, [&] {
        if (console->toPlainText().contains(text))
            loop.quit();
    });
    timeout.start(10000);
    loop.exec();
    return console->toPlainText().contains(text);
}

// The logged requests as plain libcurl requests: method, address, header lines (libcurl writes the Host line
// from the address) and body.
std::vector<PlainRequest> replayable(const nlohmann::json& log)
{
    std::vector<PlainRequest> out;
    for (const auto& entry : log) {
        PlainRequest request;
        request.method = entry.at("method").get<std::string>();
        request.url = "https://" + entry.at("host").get<std::string>() + entry.at("target").get<std::string>();
        for (const auto& line : entry.at("headerLines"))
            if (line.get<std::string>().rfind("Host:", 0) != 0)
                request.headers.push_back(line.get<std::string>());
        request.body = entry.at("body").get<std::string>();
        out.push_back(request);
    }
    return out;
}

bool sameRequests(const nlohmann::json& a, const nlohmann::json& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        for (const char* key : {"requestLine", "headerLines", "body"})
            if (a[i].at(key) != b[i].at(key))
                return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--child-home")
        return runChild(argc, argv, true);
    if (argc > 1 && std::string(argv[1]) == "--child-minimal")
        return runChild(argc, argv, false);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("GDK_BACKEND", "x11", 0);
    devcloud::DevcloudLauncher cloud;
    cloud.start();
    testsupport::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("CURL_CA_BUNDLE", cloud.caBundle().c_str(), 1);
    // The start-up update check and built-in pages stay on the local platform.
    QV::writeFileAtomic(data.file("deployment.json"), cloud.deploymentOverride().dump());
    setenv("KIVO_DEPLOYMENT_OVERRIDE", data.file("deployment.json").c_str(), 1);
    const std::string domain = cloud.domain();
    const std::string prefsFolder = QV::pathJoin({data.path(), "Kivo", "kivoSSO.app"});
    QV::mkdir(prefsFolder);
    QV::writeFileAtomic(QV::pathJoin(prefsFolder, "kivoSSO_Prefs.json.txt"),
                        nlohmann::json{{"domain", domain}, {"domainList", {domain}}}.dump());

    QApplication app(argc, argv);
    initFrameworkResources();

    // 1 and 3: start-up and idle memory, no token stored (before any sign-in). First against a plain Qt Widgets
    // program that links nothing else; then, as a second line, the old comparison within this one program (the home
    // window against a minimal window of the same binary), which hides what the program links.
    struct Side {
        std::vector<double> start, cpu, rss;
        std::vector<std::map<std::string, long>> byMapping;
        void add(const ChildRun& run, bool sample)
        {
            start.push_back(run.msToPaint);
            cpu.push_back(run.cpuMsToPaint);
            if (sample) {
                rss.push_back(run.idleRssKiB);
                byMapping.push_back(run.idleByMapping);
            }
        }
    };
    Side home, plain, sameHome, sameMinimal;
    for (int i = 0; i < rounds; ++i) {
        const bool sample = i < 3;
        const int idle = sample ? 3000 : 0;
        // Alternating order: drift on a shared machine hits both sides.
        const ChildRun first = runWindowProgram(sibling(i % 2 ? "app_bench_home_window" : "app_bench_plain_window"), {},
                                                idle);
        const ChildRun second = runWindowProgram(sibling(i % 2 ? "app_bench_plain_window" : "app_bench_home_window"),
                                                 {}, idle);
        const ChildRun minimal = runWindowChild("--child-minimal", idle);
        const ChildRun same = runWindowChild("--child-home", idle);
        for (const ChildRun* run : {&first, &second, &minimal, &same}) {
            if (run->msToPaint < 0) {
                std::fprintf(stderr, "app_bench: a window never painted (is there a display?)\n");
                return 1;
            }
        }
        home.add(i % 2 ? first : second, sample);
        plain.add(i % 2 ? second : first, sample);
        sameHome.add(same, sample);
        sameMinimal.add(minimal, sample);
    }
    std::printf("start to first paint (median of %d): home window %.1f ms, plain Qt window %.1f ms, ratio %.2f "
                "(target <= 1.15)\n",
                rounds, median(home.start), median(plain.start), median(home.start) / median(plain.start));
    std::printf("  same binary: home window %.1f ms, minimal Qt window %.1f ms, ratio %.2f\n", median(sameHome.start),
                median(sameMinimal.start), median(sameHome.start) / median(sameMinimal.start));
    std::printf("CPU time to first paint, all threads (median of %d): home window %.1f ms, plain Qt window %.1f ms, "
                "ratio %.2f\n",
                rounds, median(home.cpu), median(plain.cpu), median(home.cpu) / median(plain.cpu));
    std::printf("  same binary: home window %.1f ms, minimal Qt window %.1f ms, ratio %.2f\n", median(sameHome.cpu),
                median(sameMinimal.cpu), median(sameHome.cpu) / median(sameMinimal.cpu));
    // Where the difference lies: the mappings whose medians differ by 100 KiB or more, largest first.
    const auto breakdown = [](const Side& a, const Side& b) {
        // A mapping one window lacks in a round counts as 0 KiB there, so every name has a value per round.
        std::set<std::string> names;
        for (const auto* rounds : {&a.byMapping, &b.byMapping})
            for (const auto& round : *rounds)
                for (const auto& entry : round)
                    names.insert(entry.first);
        auto series = [](const std::vector<std::map<std::string, long>>& rounds, const std::string& name) {
            std::vector<double> values;
            for (const auto& round : rounds) {
                const auto found = round.find(name);
                values.push_back(found == round.end() ? 0 : found->second);
            }
            return values;
        };
        std::vector<std::pair<double, std::string>> differences;
        for (const std::string& name : names) {
            const double difference = median(series(a.byMapping, name)) - median(series(b.byMapping, name));
            if (std::abs(difference) >= 100)
                differences.emplace_back(difference, name);
        }
        std::sort(differences.rbegin(), differences.rend());
        for (const auto& [difference, name] : differences)
            std::printf("    %+7.0f KiB  %s\n", difference, name.c_str());
    };
    std::printf("resident memory idle before sign-in (median of %zu): home window %.0f KiB, plain Qt window %.0f KiB, "
                "ratio %.2f (target <= 1.25)\n",
                home.rss.size(), median(home.rss), median(plain.rss), median(home.rss) / median(plain.rss));
    breakdown(home, plain);
    std::printf("  same binary: home window %.0f KiB, minimal Qt window %.0f KiB, ratio %.2f\n", median(sameHome.rss),
                median(sameMinimal.rss), median(sameHome.rss) / median(sameMinimal.rss));
    breakdown(sameHome, sameMinimal);

    // 4: start to first paint with a session endpoint answering 2 s late, against the same start answered at once
    // (a token is stored, so the start-up asks for the session).
    {
        SSO::TokenStorage(domain).SetToken(cloud.issueToken("alice"));
        std::vector<double> instant, delayed;
        for (int i = 0; i < rounds; ++i) {
            cloud.clearOverrides();
            instant.push_back(runWindowChild("--child-home", 0).msToPaint);
            cloud.addOverride({{"label", "proxy"}, {"path", "/session/current/info"}, {"delayMs", 2000}});
            delayed.push_back(runWindowChild("--child-home", 0).msToPaint);
        }
        cloud.clearOverrides();
        std::printf("start to first paint with the session answering 2 s late (median of %d): %.1f ms, "
                    "answering at once %.1f ms, ratio %.2f (target <= 1.1)\n",
                    rounds, median(delayed), median(instant), median(delayed) / median(instant));
    }

    // 5: the largest gap between 10 ms timer ticks on the GUI thread while a status refresh waits 5 s for the
    // platform, against an idle loop of the same length.
    {
        auto largestGap = [](const std::function<bool()>& done, int maxMs) {
            QElapsedTimer clock;
            clock.start();
            qint64 last = 0, largest = 0;
            QEventLoop loop;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
                const qint64 now = clock.elapsed();
                largest = std::max(largest, now - last);
                last = now;
                if (done() || now > maxMs)
                    loop.quit();
            });
            tick.start(10);
            loop.exec();
            return largest;
        };
        HomeWindow window;
        window.show();
        if (!QTest::qWaitFor([&] { return !window.statusRefreshPending(); }, 20000)) {
            std::fprintf(stderr, "app_bench: the first status refresh never finished\n");
            return 1;
        }
        const qint64 idle = largestGap([] { return false; }, 5000);
        cloud.addOverride({{"label", "proxy"}, {"path", "/session/current/info"}, {"delayMs", 5000}, {"times", 2}});
        window.UpdateSignInStatus();
        const qint64 busy = largestGap([&] { return !window.statusRefreshPending(); }, 20000);
        cloud.clearOverrides();
        std::printf("largest GUI event-loop gap during a 5 s status call: %lld ms, idle loop %lld ms "
                    "(target < 50 ms)\n",
                    static_cast<long long>(busy), static_cast<long long>(idle));
    }

    // 2: status refresh with a valid session, from the call until the worker's details are in the console (four
    // requests over three hosts), against the same requests made by plain libcurl in this process.
    const std::string token = cloud.issueToken("alice");
    SSO::TokenStorage(domain).SetToken(token);
    const int refreshes = rounds * 4;
    std::vector<PlainRequest> requests;
    std::vector<double> refreshMs, freshMs, keptMs;
    bool sameBytes = false;
    {
        HomeWindow window;
        window.show();
        auto* console = window.findChild<QtConsole*>("console");
        if (!waitForConsole(console, "Orra Sites: ")) {
            std::fprintf(stderr, "app_bench: the first status refresh never finished\n");
            return 1;
        }
        auto refresh = [&] {
            console->clear();
            window.UpdateSignInStatus();
            return waitForConsole(console, "Orra Sites: ");
        };
        cloud.clearLog();
        if (!refresh()) {
            std::fprintf(stderr, "app_bench: a status refresh never finished\n");
            return 1;
        }
        const nlohmann::json log = cloud.requestLog();
        requests = replayable(log);
        // The baseline must send what the refresh sent, byte for byte.
        cloud.clearLog();
        for (const PlainRequest& request : requests)
            PlainCurl().perform(request);
        sameBytes = sameRequests(log, cloud.requestLog());

        PlainCurl kept;
        for (int i = 0; i < refreshes; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (!refresh()) {
                std::fprintf(stderr, "app_bench: a status refresh never finished\n");
                return 1;
            }
            refreshMs.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            for (const PlainRequest& request : requests) {
                PlainCurl fresh;
                fresh.perform(request);
            }
            freshMs.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            for (const PlainRequest& request : requests)
                kept.perform(request);
            keptMs.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    QStringList curlArgs;
    for (const PlainRequest& request : requests) {
        if (!curlArgs.isEmpty())
            curlArgs << "--next";
        curlArgs << "-sS"
                 << "-o"
                 << "/dev/null";
        if (request.method == "HEAD")
            curlArgs << "-I";
        else if (request.method != "GET")
            curlArgs << "-X" << QString::fromStdString(request.method) << "--data-binary"
                     << QString::fromStdString(request.body);
        for (const std::string& line : request.headers)
            curlArgs << "-H" << QString::fromStdString(line);
        curlArgs << QString::fromStdString(request.url);
    }
    std::vector<double> curlMs;
    for (int i = 0; i < refreshes; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (QProcess::execute("curl", curlArgs) != 0) {
            std::fprintf(stderr, "app_bench: curl failed\n");
            return 1;
        }
        curlMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double refresh = median(refreshMs), fresh = median(freshMs), kept = median(keptMs), curl = median(curlMs);
    std::printf("status refresh, %zu requests (median of %d, in turns; baseline requests byte for byte the same: "
                "%s):\n",
                requests.size(), refreshes, sameBytes ? "yes" : "NO");
    std::printf("  UpdateSignInStatus to details shown %.2f ms; plain libcurl, new handle per request %.2f ms, "
                "ratio %.2f\n",
                refresh, fresh, refresh / fresh);
    std::printf("  plain libcurl, one handle kept %.2f ms, ratio %.2f; curl tool (one process, process start "
                "included) %.2f ms, ratio %.2f\n",
                kept, refresh / kept, curl, refresh / curl);
    return 0;
}
