/*
 * Runs two mechanisms on separate mutexes: a generation counter that decides whose submission may
 * run, and a table of held account-set locks keyed by resource. open() and closeAll() raise the
 * counter, which makes older generations stale at once. The table lets a worker borrow a stale
 * one's entry; lockReleasing() then waits until returnBorrowed() clears the flag.
 */
#include "dispatch/workergate.h"

namespace muhe {

std::uint64_t WorkerGate::open(std::chrono::milliseconds waitForSubmission)
{
    // A worker blocked beyond the gateway's time-outs must not hold up a new start for ever;
    // after the wait it is made stale anyway and its current submission is its last.
    const bool locked = m_submitting.try_lock_for(waitForSubmission);
    // Raised before the mutex is let go, so a submission queued behind it finds itself stale.
    const std::uint64_t generation = ++m_generation;
    if (locked)
        m_submitting.unlock();
    return generation;
}

void WorkerGate::closeAll()
{
    ++m_generation;
}

bool WorkerGate::submitIfCurrent(std::uint64_t generation, const std::function<void()>& submit)
{
    std::lock_guard lock(m_submitting);
    if (!isCurrent(generation))
        return false;
    submit();
    return true;
}

void WorkerGate::lockTaken(const QString& resource, std::uint64_t generation)
{
    std::lock_guard lock(m_locksMutex);
    m_heldLocks[resource] = HeldLock{generation, false};
}

void WorkerGate::lockReleasing(const QString& resource, std::uint64_t generation,
                               std::chrono::milliseconds waitForBorrower)
{
    std::unique_lock lock(m_locksMutex);
    // Looked up afresh after each wake-up and matched by holder: a newer worker's lockTaken() may
    // have replaced the entry, which this one must not erase.
    const auto mine = [&] {
        const auto it = m_heldLocks.find(resource);
        return it != m_heldLocks.end() && it->second.holder == generation ? it : m_heldLocks.end();
    };
    m_locksChanged.wait_for(lock, waitForBorrower, [&] {
        const auto it = mine();
        return it == m_heldLocks.end() || !it->second.borrowed;
    });
    if (const auto it = mine(); it != m_heldLocks.end())
        m_heldLocks.erase(it);
}

bool WorkerGate::borrowFromStale(const QString& resource, std::uint64_t generation)
{
    std::lock_guard lock(m_locksMutex);
    const auto it = m_heldLocks.find(resource);
    if (it == m_heldLocks.end() || it->second.holder == generation || isCurrent(it->second.holder) ||
        it->second.borrowed)
        return false;
    it->second.borrowed = true;
    return true;
}

void WorkerGate::returnBorrowed(const QString& resource)
{
    {
        std::lock_guard lock(m_locksMutex);
        const auto it = m_heldLocks.find(resource);
        if (it != m_heldLocks.end())
            it->second.borrowed = false;
    }
    m_locksChanged.notify_all();
}

} // namespace muhe
