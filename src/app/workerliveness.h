#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace muhe {

class Clock;

// Whether the queue worker still comes round. The worker renews it at the start of every pass of
// its loop (and for every row when a visit sends several), each renewal promising the next within
// the bound given at its start: the longest a pass may take while each of its database and
// gateway calls keeps its own time-out. A worker that has not come round by then is stuck beyond
// its bounds. Times are those of the worker's clock. Any thread.
class WorkerLiveness {
public:
    // A worker is about to start; it counts as alive for one bound from now.
    void starting(const Clock& clock, std::chrono::milliseconds bound);
    // The worker has come round: alive until one bound from now.
    void renew(const Clock& clock);
    // The worker has ended as it was asked to: nothing left to watch.
    void ended();

    bool workerRunning() const { return m_running.load(); }
    // Renewals since the worker started: 0 until its first pass begins.
    std::uint64_t passes() const { return m_passes.load(); }
    std::chrono::milliseconds bound() const { return std::chrono::milliseconds(m_boundMs.load()); }
    // A running worker past its deadline.
    bool stuck(const Clock& clock) const;

private:
    std::atomic<std::int64_t> m_boundMs{0};
    std::atomic<std::int64_t> m_deadlineMs{0};
    std::atomic<std::uint64_t> m_passes{0};
    std::atomic<bool> m_running{false};
};

} // namespace muhe
