#include "dispatch/sendpacer.h"

#include "app/clock.h"
#include "app/wakesignal.h"

namespace muhe {

namespace {

// What `rate` slots span: a second and one millisecond.
constexpr std::int64_t kSpanMs = 1001;

} // namespace

SendPacer::SendPacer(Clock& clock)
    : m_clock(clock)
{}

void SendPacer::setMaxRate(int perSecond)
{
    std::lock_guard lock(m_mutex);
    m_rate = perSecond > 0 ? perSecond : 0;
    m_taken = 0;
}

std::int64_t SendPacer::slotMs(std::int64_t index) const
{
    // Any `m_rate` + 1 sends in a row span more than a second: a gateway that counts its requests
    // in a closed window of one second (both ends in it), or on a clock of finer grain than our
    // whole milliseconds, never sees one too many. Rounded up, and counted from one origin, so that
    // the rounding of one gap is not added up over many.
    return m_originMs + (index * kSpanMs + m_rate - 1) / m_rate;
}

bool SendPacer::waitForSlot(const WakeSignal& wake, const std::function<bool()>& giveUp)
{
    for (;;) {
        const std::uint64_t seen = wake.count();
        if (giveUp())
            return false;
        std::int64_t due = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_rate == 0)
                return true;
            const std::int64_t now = m_clock.tickMs();
            if (m_taken == 0 || now > slotMs(m_taken)) {
                m_originMs = now;
                m_taken = 1;
                return true;
            }
            due = slotMs(m_taken);
            if (now >= due) {
                ++m_taken;
                return true;
            }
        }
        m_clock.waitUntil(due, wake, seen);
    }
}

} // namespace muhe
