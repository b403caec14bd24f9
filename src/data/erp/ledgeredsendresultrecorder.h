#pragma once

#include "data/erp/sendresult.h"
#include "data/erp/writebackledger.h"

#include <QHash>
#include <QList>

#include <optional>

namespace muhe {

class AppContext;
class ConnectionRegistry;

// The write-back of a sent message, made safe against sending it twice: a message the gateway
// accepted goes into the ledger before its write-back starts and leaves it once the write-back
// has succeeded. A row found there on a later visit was sent already; only its write-back is
// tried again. Works on the account set the worker is on (CurSysInfoId), like the recorder it
// wraps, and on the worker's thread. Never raises: what goes wrong goes to the error log (S_10004).
class LedgeredSendResultRecorder final : public SendResultRecorder {
public:
    enum class Revisit {
        NotSent,             // not in the ledger (or the sms id now names another message): send it
        WrittenBack,         // sent before; its write-back has succeeded now
        StillNotWrittenBack, // sent before; its write-back failed again
    };

    LedgeredSendResultRecorder(SendResultRecorder& recorder, WriteBackLedger& ledger,
                               const ConnectionRegistry& registry, const AppContext& context);

    // The gateway accepted `message` (a failed submission is passed on unchanged).
    bool RecordSendResult(const SentMessage& message, SendOutcome outcome, PooledConnection* turn) override;

    // The two halves of a success, for answers taken together: the messages go into the ledger
    // in one go (true when they are in it), then each is written back, leaving the ledger when
    // that succeeds (`entered`: it is in the ledger).
    bool enterAccepted(const QList<SentMessage>& messages);
    bool writeBackEntered(const SentMessage& message, bool entered, PooledConnection* turn);
    // The write-backs of messages in the ledger, together on the turn's `connection`: they leave
    // the ledger when all succeeded; otherwise all stay for their write-backs one by one.
    bool writeBackEnteredTogether(const QList<SentMessage>& messages, PooledConnection& connection);

    // Before a row goes to the gateway.
    // Before a row goes to the gateway; a write-back tried again goes out on `turn`.
    Revisit revisit(const SentMessage& message, PooledConnection* turn);

    // After a queue read: entries of rows that have left the queue are dropped. `lowestPending`
    // is the row the read returned, none for an empty queue.
    void forgetLeftRows(std::optional<int> lowestPendingSmsId);

    // How many write-backs of a sent row of the current account set have failed in this run, the
    // one right after its send included.
    int failedWriteBacks(int smsId) const;
    QString lastFailure() const override { return m_recorder.lastFailure(); }

private:
    // The current account set's queue; none (and a log line) when it is not known.
    std::optional<ErpQueueId> currentQueue(int smsId) const;
    void log(int smsId, const QString& message) const;

    void countFailure(const ErpQueueId& queue, int smsId);

    SendResultRecorder& m_recorder;
    WriteBackLedger& m_ledger;
    const ConnectionRegistry& m_registry;
    const AppContext& m_context;
    QHash<QString, int> m_failures; // server, database and sms id -> failed write-backs
};

} // namespace muhe
