/*
 * Keeps a list of the requested clock offsets under a mutex, so a test can read it while another
 * thread adds to it.
 */
#include "recordingclocksetter.h"

namespace muhe::test {

bool RecordingClockSetter::adjustBy(std::chrono::nanoseconds offset, QString* problem)
{
    // A refused call leaves no entry in the list.
    if (!m_allowed) {
        *problem = QStringLiteral("setting the clock needs the capability CAP_SYS_TIME");
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_adjustments.append(offset);
    return true;
}

QList<std::chrono::nanoseconds> RecordingClockSetter::adjustments() const
{
    std::lock_guard lock(m_mutex);
    return m_adjustments;
}

} // namespace muhe::test
