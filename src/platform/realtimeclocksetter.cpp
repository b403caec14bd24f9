/*
 * Moves the system clock by a signed offset: it reads the current time, adds the offset as whole
 * nanoseconds and writes the sum back.
 */
#include "platform/realtimeclocksetter.h"

#include <cerrno>
#include <ctime>

namespace muhe {

bool RealtimeClockSetter::adjustBy(std::chrono::nanoseconds offset, QString* problem)
{
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        *problem = qt_error_string(errno);
        return false;
    }
    const std::int64_t target = std::int64_t(now.tv_sec) * kNanosPerSecond + now.tv_nsec + offset.count();
    timespec when{};
    when.tv_sec = static_cast<time_t>(target / kNanosPerSecond);
    when.tv_nsec = static_cast<long>(target % kNanosPerSecond);
    // Division rounds towards zero, so a target before 1970 leaves a negative remainder: -1 ns
    // gives 0 s and -1 ns, turned here into -1 s and 999999999 ns.
    if (when.tv_nsec < 0) {
        when.tv_nsec += kNanosPerSecond;
        --when.tv_sec;
    }
    if (::clock_settime(CLOCK_REALTIME, &when) != 0) {
        *problem = errno == EPERM ? QStringLiteral("setting the clock needs the capability CAP_SYS_TIME")
                                  : qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace muhe
