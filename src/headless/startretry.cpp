#include "headless/startretry.h"

#include <algorithm>

namespace muhe {

std::chrono::seconds startRetryDelay(int failuresInARow)
{
    constexpr std::chrono::seconds kRestartSec{15}; // the unit's RestartSec=
    constexpr std::chrono::seconds kLongest{300};
    if (failuresInARow <= 1)
        return std::chrono::seconds(0);
    // The time between tries, this delay and RestartSec together, doubles from 30 s.
    const int doublings = std::min(failuresInARow - 1, 8);
    return std::min(kRestartSec * (1 << doublings) - kRestartSec, kLongest);
}

} // namespace muhe
