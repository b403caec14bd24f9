#pragma once

#include <chrono>

namespace muhe {

// How long a start that failed for a reason that may pass (the server unreachable, the ERP not up
// yet) waits before the process exits, when it is the `failuresInARow`-th failed start in a row:
// none for the first, then 15 s, 45 s, 105 s, 225 s, and 5 minutes from the sixth on. With the
// unit's RestartSec= of 15 s the tries come 15 s, 30 s, 1, 2, 4 and then about 5 minutes apart.
std::chrono::seconds startRetryDelay(int failuresInARow);

} // namespace muhe
