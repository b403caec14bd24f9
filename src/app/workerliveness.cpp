/*
 * Keeps a deadline in atomics that the worker pushes forward and a watcher compares with the
 * clock.
 */
#include "app/workerliveness.h"

#include "app/clock.h"

namespace muhe {

void WorkerLiveness::starting(const Clock& clock, std::chrono::milliseconds bound)
{
    m_boundMs = bound.count();
    m_deadlineMs = clock.tickMs() + bound.count();
    m_passes = 0;
    // Set last, so a watcher seeing it never pairs it with an outdated deadline.
    m_running = true;
}

void WorkerLiveness::renew(const Clock& clock)
{
    m_deadlineMs = clock.tickMs() + m_boundMs.load();
    ++m_passes;
}

void WorkerLiveness::ended()
{
    m_running = false;
}

bool WorkerLiveness::stuck(const Clock& clock) const
{
    return m_running.load() && clock.tickMs() > m_deadlineMs.load();
}

} // namespace muhe
