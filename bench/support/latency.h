#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace muhe::bench {

// Runs `once` `runs` times and prints the median and the 95th percentile of the wall time.
inline void reportLatency(const char* name, int runs, const std::function<void(int run)>& once)
{
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        once(i);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[static_cast<size_t>(q * (micros.size() - 1))];
    };
    std::printf("%-40s runs=%d  p50=%.3f ms  p95=%.3f ms  max=%.3f ms\n", name, runs, at(0.50) / 1000.0,
                at(0.95) / 1000.0, micros.back() / 1000.0);
    std::fflush(stdout);
}

} // namespace muhe::bench
