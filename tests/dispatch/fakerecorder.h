#pragma once

#include "data/erp/sendresult.h"

#include <QList>

#include <functional>
#include <mutex>

namespace muhe::test {

// Records every write-back, with how many journal rows existed at that moment.
class FakeRecorder final : public SendResultRecorder {
public:
    struct Call {
        int smsId;
        SendOutcome outcome;
        qsizetype rowsBefore;
    };

    explicit FakeRecorder(std::function<qsizetype()> rowCount);

    bool RecordSendResult(const SentMessage& message, SendOutcome outcome, PooledConnection* turn) override;
    QList<Call> calls() const;

private:
    std::function<qsizetype()> m_rowCount;
    mutable std::mutex m_mutex;
    QList<Call> m_calls;
};

} // namespace muhe::test
