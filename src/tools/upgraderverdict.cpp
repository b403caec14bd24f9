#include "tools/upgraderverdict.h"

namespace muhe {

UpgraderVerdict judgeUpgrader(const UpgraderArrival& arrival)
{
    if (!arrival.https && !arrival.sha256Matches)
        return UpgraderVerdict::Unverifiable;
    if (arrival.received == 0)
        return UpgraderVerdict::Empty;
    if (arrival.announced >= 0 && arrival.received < arrival.announced)
        return UpgraderVerdict::Incomplete;
    if (arrival.sha256Matches)
        return *arrival.sha256Matches ? UpgraderVerdict::Keep : UpgraderVerdict::ChecksumMismatch;
    // Without a hash only the announced length shows that all of it came; a body that only
    // the closing connection ended might have been cut anywhere.
    return arrival.announced == arrival.received ? UpgraderVerdict::Keep : UpgraderVerdict::Incomplete;
}

} // namespace muhe
