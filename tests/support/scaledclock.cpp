/*
 * Derives a faster time from the real steady clock: ticks start at the steady clock's value and
 * grow `scale` times as fast, while pauses and waits shrink by the same factor.
 */
#include "scaledclock.h"

#include "app/wakesignal.h"

#include <thread>

namespace muhe::test {

ScaledClock::ScaledClock(int scale)
    : m_scale(scale > 0 ? scale : 1)
    , m_start(std::chrono::steady_clock::now())
    , m_startMs(steadyClock().tickMs())
{}

std::int64_t ScaledClock::tickMs() const
{
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    return m_startMs + real.count() * m_scale;
}

void ScaledClock::pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(std::chrono::microseconds(duration) / m_scale);
}

} // namespace muhe::test

namespace muhe::test {

bool ScaledClock::waitUntil(std::int64_t deadlineMs, const WakeSignal& signal, std::uint64_t seen)
{
    // Turns a scaled deadline back into real time: at scale 10, 5000 ms after m_startMs is 500 ms
    // after m_start. Microseconds keep short waits from rounding to zero.
    const auto real = std::chrono::microseconds(std::chrono::milliseconds(deadlineMs - m_startMs)) / m_scale;
    return signal.waitUntil(seen, m_start + real);
}

} // namespace muhe::test
