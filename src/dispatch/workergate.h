#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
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

    // The account-set locks this process's workers hold (AccountSetLock). A worker made stale in
    // the middle of a turn keeps its lock until it gets to leave; meanwhile the current worker
    // borrows it: it works on that account set covered by the stale one's lock, which no longer
    // submits, and the stale one releases only once the borrowed turn is over (waiting at most
    // `waitForBorrower`).
    void lockTaken(const QString& resource, std::uint64_t generation);
    void lockReleasing(const QString& resource, std::uint64_t generation,
                       std::chrono::milliseconds waitForBorrower = std::chrono::seconds(30));
    // True when a stale worker holds the lock; it is then borrowed until returnBorrowed().
    bool borrowFromStale(const QString& resource, std::uint64_t generation);
    void returnBorrowed(const QString& resource);

private:
    struct HeldLock {
        std::uint64_t holder = 0;
        bool borrowed = false;
    };

    std::atomic<std::uint64_t> m_generation{0};
    std::timed_mutex m_submitting;
    std::mutex m_locksMutex;
    std::condition_variable m_locksChanged;
    std::map<QString, HeldLock> m_heldLocks;
};

} // namespace muhe
