#pragma once

#include "procedures.h"
#include "sqlrunner.h"

#include <QByteArray>

namespace muhe::standin {

class ConnectionContext;
class TdsWriter;

// Answers the requests of a logged-in connection: SQL batches, RPCs, transaction-manager
// requests and attentions. The answer goes to `out`, ending with a final DONE.
class RequestHandler {
public:
    explicit RequestHandler(ConnectionContext& connection);

    void sqlBatch(const QByteArray& payload, TdsWriter& out);
    void rpc(const QByteArray& payload, TdsWriter& out);
    void transactionRequest(const QByteArray& payload, TdsWriter& out);
    // Every request is answered whole before the next is read, so an attention finds nothing left
    // to cancel: its acknowledgement is all that is owed.
    void attention(TdsWriter& out);

private:
    ConnectionContext& m_connection;
    SqlRunner m_runner;
    Procedures m_procedures;
};

} // namespace muhe::standin
