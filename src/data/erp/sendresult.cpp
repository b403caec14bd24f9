/*
 * Supplies the fallback for recorders without a joint write-back.
 */
#include "data/erp/sendresult.h"

namespace muhe {

bool SendResultRecorder::RecordAcceptedTogether(const QList<SentMessage>& messages, PooledConnection& connection)
{
    bool all = true;
    // The call stands left of &&, so one failure skips none.
    for (const SentMessage& message : messages)
        all = RecordSendResult(message, SendOutcome::Success, &connection) && all;
    return all;
}

} // namespace muhe
