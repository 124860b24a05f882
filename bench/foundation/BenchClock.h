#pragma once

#include <algorithm>
#include <chrono>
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
