#include "app/wakesignal.h"

namespace muhe {

void WakeSignal::notify()
{
    {
        // Under the mutex, so that a waiter between its look at the count and its wait cannot miss it.
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    m_changed.notify_all();
}

bool WakeSignal::waitUntil(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [&] { return m_count.load() != seen; });
}

} // namespace muhe
