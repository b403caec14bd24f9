#include "data/erp/sendresult.h"

namespace muhe {

bool SendResultRecorder::RecordAcceptedTogether(const QList<SentMessage>& messages, PooledConnection&)
{
    bool all = true;
    for (const SentMessage& message : messages)
        all = RecordSendResult(message, SendOutcome::Success) && all;
    return all;
}

} // namespace muhe
