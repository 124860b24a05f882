#pragma once

#include <QEvent>
#include <QObject>

#include <sys/resource.h>

#include <cstdio>

// Prints "painted <CPU microseconds>" once the first paint event reaches the top-level window: the CPU time of
// every thread so far, including those that have ended. Unlike the wall time it hardly moves with the load of
// other programs on the machine. Shared by the benchmark and the programs it starts.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !mDone) {
            mDone = true;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const long long cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                                    usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
            std::printf("painted %lld\n", cpuUs);
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool mDone = false;
};
