#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// Median wall-clock seconds of `rounds` runs of `work` (after one warm-up run).
template <typename Work>
double medianSeconds(int rounds, Work&& work)
{
    work();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of several variants measured in turns (one run of each per round, after one warm-up round), so that
// a machine whose load changes during the run weighs on every variant alike.
inline std::vector<double> interleavedMedianSeconds(int rounds, const std::vector<std::function<void()>>& variants)
{
    for (const auto& work : variants)
        work();
    std::vector<std::vector<double>> times(variants.size());
    for (int i = 0; i < rounds; ++i) {
        for (size_t v = 0; v < variants.size(); ++v) {
            const auto start = std::chrono::steady_clock::now();
            variants[v]();
            times[v].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

// User plus system CPU seconds of a resource usage record (of a child from wait4, or of this process).
inline double cpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
