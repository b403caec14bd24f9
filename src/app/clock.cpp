#include "app/clock.h"

#include <thread>

namespace muhe {

std::int64_t SteadyClock::tickMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

std::int64_t ManualClock::tickMs() const
{
    std::lock_guard lock(m_mutex);
    return m_nowMs;
}

void ManualClock::pause(std::chrono::milliseconds duration)
{
    advance(duration);
    if (m_speedUp > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(duration) / m_speedUp);
    else
        std::this_thread::yield(); // let the other threads of a test run between passes
}

void ManualClock::advance(std::chrono::milliseconds duration)
{
    std::lock_guard lock(m_mutex);
    m_nowMs += duration.count();
}

Clock& steadyClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace muhe
