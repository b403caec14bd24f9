#pragma once

#include <QString>

namespace muhe {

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
    // Whether the ERP took the result.
    virtual bool RecordSendResult(const SentMessage& message, SendOutcome outcome) = 0;
    // The words of the last write-back that failed (the server's, as a rule); empty when none did.
    virtual QString lastFailure() const { return {}; }
};

} // namespace muhe
