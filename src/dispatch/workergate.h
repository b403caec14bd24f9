#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace muhe {

// Makes sure at most one queue worker acts. Each worker gets a generation when it starts;
// starting another makes every older one stale, and a stale worker neither polls, submits nor
// journals again. A submission runs under a lock that a new start waits for (for a bounded
// time), so an old worker cannot be half-way through sending a row that the new one reads.
class WorkerGate {
public:
    // The generation of a worker about to start.
    std::uint64_t open(std::chrono::milliseconds waitForSubmission = std::chrono::seconds(30));
    // Makes every worker stale, for shutting down.
    void closeAll();
    bool isCurrent(std::uint64_t generation) const { return m_generation.load() == generation; }
    // Runs `submit` when `generation` is still current; false when it was stale.
    bool submitIfCurrent(std::uint64_t generation, const std::function<void()>& submit);

private:
    std::atomic<std::uint64_t> m_generation{0};
    std::timed_mutex m_submitting;
};

} // namespace muhe
