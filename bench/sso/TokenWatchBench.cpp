// Latency from a token-file write by another process to the change callback on the GUI thread, measured
// (a) from the start of the other app's SetToken (includes its fsync) and (b) from the rename that publishes
// the file; the baseline is a plain pipe message from the same process to the same event loop, the floor for
// any cross-process notification.
#include "sso/TokenStorage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each round sends one "w", one "r" and one "e" command, giving up to 200 samples per series.
const int kRounds = 200;
// A command with no complete answer within this time ends on the guard timer and counts as a miss.
const int kMissAfterMs = 5000;

// CLOCK_MONOTONIC is system-wide, so timestamps taken here and in the writer process can be
// subtracted.
long long monotonicNs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Takes the vector by value so that sorting leaves the caller's series alone; rank is round(p * (n
// - 1)), e.g. n = 200, p = 0.99 gives index 197, and p = 1.0 gives the maximum.
double percentileUs(std::vector<long long> ns, double p)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    const size_t index = std::min(ns.size() - 1, static_cast<size_t>(p * static_cast<double>(ns.size() - 1) + 0.5));
    return static_cast<double>(ns[index]) / 1000.0;
}

void report(const char* what, const std::vector<long long>& ns, int rounds)
{
    std::printf("%-58s %3zu/%d  median %8.1f us  p99 %8.1f us  max %8.1f us\n", what, ns.size(), rounds,
                percentileUs(ns, 0.5), percentileUs(ns, 0.99), percentileUs(ns, 1.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string tmpl = (std::filesystem::temp_directory_path() / "kivo-sso-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, and XDG_DATA_HOME is set before the writer starts so
    // that the writer inherits it and both processes use the same token directory.
    if (!::mkdtemp(tmpl.data()))
        return 1;
    ::setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
    const std::string domain = "kivocloud.example";

    QEventLoop loop;
    // Zero means "not yet seen"; a round completes only when both are nonzero.
    long long received = 0; // when the GUI thread saw it
    long long sent = 0; // when the other process started it
    auto finishIfComplete = [&]() {
        if (received && sent)
            loop.quit();
    };

    SSO::TokenStorage storage(domain);
    storage.SetTokenChangedCallback([&](std::optional<std::string> token) {
        // Tokens from "w" are "t<ns>", which carry the send time; tokens from "r" only set
        // received, because their send time arrives on the writer's stdout.
        if (!token || token->size() < 2)
            return;
        received = monotonicNs();
        if ((*token)[0] == 't')
            sent = std::atoll(token->c_str() + 1);
        finishIfComplete();
    });

    QProcess writer;
    QObject::connect(&writer, &QProcess::readyReadStandardOutput, [&]() {
        while (writer.canReadLine()) {
            const QByteArray line = writer.readLine().trimmed();
            // An "e" line is its own delivery, so received is taken at read time; an "r" line only
            // supplies sent.
            if (line.startsWith("e "))
                received = monotonicNs();
            // Every line sets sent from the number after its two-character prefix.
            sent = line.mid(2).toLongLong();
            finishIfComplete();
        }
    });
    writer.start(QString::fromStdString(BENCH_WRITER), {QString::fromStdString(domain)});
    if (!writer.waitForStarted())
        return 1;

    // Clears both stamps, arms a one-shot guard and runs the loop until finishIfComplete or the
    // timeout quits it; for "r", whichever of the callback and the stdout line comes second ends
    // the round.
    auto roundTrip = [&](const char* command) -> long long {
        received = 0;
        sent = 0;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(kMissAfterMs);
        writer.write(command);
        loop.exec();
        return (received && sent) ? received - sent : -1;
    };

    std::vector<long long> fromWriteStart;
    std::vector<long long> fromRename;
    std::vector<long long> pipe;
    roundTrip("w\n"); // warm-up: the first write creates the file
    for (int i = 0; i < kRounds; ++i) {
        // The three series run in turns inside each round, so load changes affect them alike.
        for (auto [command, series] : {std::pair{"w\n", &fromWriteStart}, {"r\n", &fromRename}, {"e\n", &pipe}}) {
            const long long latency = roundTrip(command);
            if (latency >= 0)
                series->push_back(latency);
        }
    }
    // "q" makes the writer leave its read loop.
    writer.write("q\n");
    writer.waitForFinished(5000);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);

    report("other app's SetToken start -> callback (incl. its fsync)", fromWriteStart, kRounds);
    report("other app's rename publishing the file -> callback", fromRename, kRounds);
    report("baseline: pipe message -> GUI thread", pipe, kRounds);
    const double base50 = percentileUs(pipe, 0.5);
    const double base99 = percentileUs(pipe, 0.99);
    if (base50 > 0 && base99 > 0)
        std::printf("ratio rename->callback / baseline: median %.1fx, p99 %.1fx\n",
                    percentileUs(fromRename, 0.5) / base50, percentileUs(fromRename, 0.99) / base99);
    // Only misses in the file-based series fail the run; pipe misses only shorten the baseline.
    const bool complete = fromWriteStart.size() == kRounds && fromRename.size() == kRounds;
    return complete ? 0 : 1;
}
