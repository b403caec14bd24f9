/*
 * Turns the payload of a client message into work on one connection and writes the answer to the
 * given TdsWriter. A batch is parsed and run as text, an RPC message is parsed completely before
 * its first call runs, and a transaction request goes to the connection's Transaction. The runner
 * and the procedures refer to each other, so a batch can call procedures and a procedure can run
 * SQL.
 */
#include "requesthandler.h"

#include "batchparser.h"
#include "connectioncontext.h"
#include "rpcrequest.h"
#include "tdsreader.h"
#include "tdswriter.h"

namespace muhe::standin {

namespace {

enum TransactionRequest : quint16 {
    BeginTransaction = 5,
    CommitTransaction = 7,
    RollbackTransaction = 8,
};

constexpr quint8 kBeginNextTransaction = 0x01;

} // namespace

RequestHandler::RequestHandler(ConnectionContext& connection)
    : m_connection(connection)
    , m_runner(connection)
    , m_procedures(connection, m_runner)
{
    // The procedures need the runner when they are built, so the link back can only be set
    // afterwards.
    m_runner.setProcedures(&m_procedures);
}

void RequestHandler::sqlBatch(const QByteArray& payload, TdsWriter& out)
{
    const int start = skipAllHeaders(payload);
    if (start < 0) {
        m_runner.writeError(out, SqlError::general(QStringLiteral("malformed SQL batch headers")), false);
        return;
    }
    TdsReader reader(payload, start);
    // Two bytes make one UTF-16 code unit: 20 remaining bytes are read as 10.
    const QString sql = reader.ucs2(reader.remaining() / 2);
    m_runner.run(parseBatch(sql), {}, out, false);
}

void RequestHandler::rpc(const QByteArray& payload, TdsWriter& out)
{
    QList<RpcCall> calls;
    QString error;
    if (!RpcCall::parse(payload, calls, &error)) {
        m_runner.writeError(out, SqlError::general(QStringLiteral("malformed RPC request: %1").arg(error)), false);
        return;
    }
    // The first call that fails ends the request; later calls are not run.
    for (const RpcCall& call : std::as_const(calls)) {
        if (!m_procedures.call(call.procedureName(), call.parameters, out, true))
            return;
    }
}

void RequestHandler::transactionRequest(const QByteArray& payload, TdsWriter& out)
{
    const int start = skipAllHeaders(payload);
    TdsReader reader(payload, start < 0 ? 0 : start);
    const quint16 request = reader.u16();
    Transaction& transaction = m_connection.transaction();
    switch (request) {
    case BeginTransaction:
        transaction.begin(out);
        break;
    case CommitTransaction:
    case RollbackTransaction: {
        // Read only to move the reader on to the flags byte.
        reader.bVarChar(); // transaction name
        const bool beginNext = (reader.u8() & kBeginNextTransaction) != 0;
        if (request == CommitTransaction) {
            QString error;
            if (!transaction.commit(m_connection.db(), out, &error)) {
                m_runner.writeError(out, SqlError::general(error), false);
                return;
            }
        } else {
            transaction.rollback(m_connection.db(), out);
        }
        // Reached after a rollback as well as after a successful commit; a failed commit returns
        // earlier.
        m_connection.flushCallLog();
        if (beginNext)
            transaction.begin(out);
        break;
    }
    default:
        m_runner.writeError(
            out, SqlError::general(QStringLiteral("transaction manager request %1 is not supported").arg(request)),
            false);
        return;
    }
    out.done(tds::Token::Done, tds::DoneFinal);
}

void RequestHandler::attention(TdsWriter& out)
{
    out.done(tds::Token::Done, tds::DoneAttention);
}

} // namespace muhe::standin
