#pragma once

#include <QList>
#include <QString>

namespace muhe {

class PooledConnection;

enum class SendOutcome { Success, Failure };

// A queue row as it went to the gateway.
struct SentMessage {
    int smsId = -1;
    QString mobile;
    QString content;
};

// Tells the ERP what became of a queued message (the write-back through oa_mysms).
// Implementations never raise; their failures go to the error log.
class SendResultRecorder {
public:
    virtual ~SendResultRecorder() = default;
    // Whether the ERP took the result. On `turn`, the connection of the worker's turn on the
    // message's account set, or (null) on a connection of its own.
    virtual bool RecordSendResult(const SentMessage& message, SendOutcome outcome, PooledConnection* turn) = 0;
    // The successes of several messages, on `connection` (the account set's turn), together: all
    // of them or none. Here one by one; the ERP's recorder makes them one round trip.
    virtual bool RecordAcceptedTogether(const QList<SentMessage>& messages, PooledConnection& connection);
    // The words of the last write-back that failed (the server's, as a rule); empty when none did.
    virtual QString lastFailure() const { return {}; }
};

} // namespace muhe
