/*
 * Arms a repeating precise timer on the parent's thread. Each firing compares the clock with the
 * previous firing and writes gaps and a once-a-second heartbeat to a file the process opened
 * itself. When the variable is unset, empty or its file cannot be opened, nothing is armed.
 */
#include "app/EventLoopGaps.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace EventLoopGaps {

namespace {

// Milliseconds on the monotonic clock, kept as a double so fractions survive: 5 s and 250000 ns
// give 5000.25.
double nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

} // namespace

void startIfAsked(QObject* parent)
{
    const char* path = std::getenv("KIVO_EVENT_LOOP_GAPS");
    if (!path || !*path)
        return;
    // Truncated on each start, so the file holds only this run's gaps; mode 0600 keeps it readable
    // by the user alone.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!out) {
        std::fprintf(stderr, "kivoSSO: KIVO_EVENT_LOOP_GAPS: cannot write %s\n", path);
        return;
    }
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(2);
    // Both last and beat start at arming time; with the 2 ms interval, a firing 7 ms after the
    // previous one writes gap 7, while one after 3 ms writes nothing.
    QObject::connect(timer, &QTimer::timeout, timer, [out, last = nowMs(), beat = nowMs()]() mutable {
        const double now = nowMs();
        const double gap = now - last;
        last = now;
        if (gap > 4.0) {
            std::fprintf(out, "%.3f %.3f\n", now, gap);
            std::fflush(out);
        }
        if (now - beat >= 1000.0) {
            beat = now;
            std::fprintf(out, "%.3f 0\n", now);
            std::fflush(out);
        }
    });
    timer->start();
}

} // namespace EventLoopGaps
