#pragma once

namespace muhe {

enum class SendOutcome { Success, Failure };

// Tells the ERP what became of a queued message (the write-back through oa_mysms).
// Implementations never raise; their failures go to the error log.
class SendResultRecorder {
public:
    virtual ~SendResultRecorder() = default;
    virtual void RecordSendResult(int smsId, SendOutcome outcome) = 0;
};

} // namespace muhe
