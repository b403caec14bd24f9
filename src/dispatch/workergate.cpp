#include "dispatch/workergate.h"

namespace muhe {

std::uint64_t WorkerGate::open(std::chrono::milliseconds waitForSubmission)
{
    // A worker blocked beyond the gateway's time-outs must not hold up a new start for ever;
    // after the wait it is made stale anyway and its current submission is its last.
    const bool locked = m_submitting.try_lock_for(waitForSubmission);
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

} // namespace muhe
