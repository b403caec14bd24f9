#pragma once

#include "data/erp/sendresult.h"

#include <QString>

namespace muhe {

class AppContext;
class ConnectionRegistry;
class PooledConnection;

inline constexpr auto kLoginFlagProbe =
    "select * from syscolumns where id =object_id('oa_mysms') and name='@loginflag'";

// Records a submitted message in its account set's database through the ERP procedure
// oa_mysms, inside a transaction, on the account set the worker is on (CurSysInfoId).
// A success passes @iFlag 1; a failure passes 2, or 3 once the row has been tried 4 times.
// Any error becomes one error-log line tagged S_10001 and a rollback; nothing is raised. True
// once the transaction is committed.
class ErpSendResultRecorder final : public SendResultRecorder {
public:
    ErpSendResultRecorder(ConnectionRegistry& registry, const AppContext& context);

    // On `turn` (the worker's turn: it holds the account set's lock and keeps the prepared call),
    // else on a connection of its own. A write-back that fails marks the connection discarded.
    bool RecordSendResult(const SentMessage& message, SendOutcome outcome, PooledConnection* turn) override;
    // Only the sms id matters here.
    bool RecordSendResult(int smsId, SendOutcome outcome, PooledConnection* turn = nullptr);
    // One batch of oa_mysms calls in one round trip, inside one transaction: committed when every
    // call succeeded, else rolled back, with one S_10001 line, and the connection discarded.
    bool RecordAcceptedTogether(const QList<SentMessage>& messages, PooledConnection& connection) override;
    QString lastFailure() const override { return m_lastFailure; }

private:
    ConnectionRegistry& m_registry;
    const AppContext& m_context;
    QString m_lastFailure;
};

} // namespace muhe
