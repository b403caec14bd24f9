#include "data/erp/erpsendresultrecorder.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/erp/accountdiscovery.h"
#include "data/erp/sqlplaceholders.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <any>
#include <memory>
#include <optional>

namespace muhe {

namespace {

QSqlQuery forwardOnlyQuery(QSqlDatabase& db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    return query;
}

// 2 for a failed attempt, 3 when this was the fourth or a later one.
int failureFlag(QSqlDatabase& db, int smsId)
{
    QSqlQuery query = forwardOnlyQuery(db);
    if (!query.exec(QStringLiteral("select sendtimes from oa_sms where smsid=") + QString::number(smsId)))
        throw DatabaseError(query.lastError());
    const bool exhausted = query.next() && query.value(0).toInt() >= 4;
    return exhausted ? 3 : 2;
}

bool declaresLoginFlag(QSqlDatabase& db)
{
    QSqlQuery query = forwardOnlyQuery(db);
    if (!query.exec(QString::fromLatin1(kLoginFlagProbe)))
        throw DatabaseError(query.lastError());
    bool found = false;
    // Read to its end: a result left open makes the driver cancel it, inside the transaction.
    while (query.next())
        found = true;
    if (query.lastError().isValid())
        throw DatabaseError(query.lastError());
    return found;
}

// The parameters of oa_mysms by name, in the order their values are bound.
const QStringList& mySmsParameters(bool withLoginFlag)
{
    static const QStringList named = {
        QStringLiteral("@iFlag"),         QStringLiteral("@iTbid"),       QStringLiteral("@strNo"),
        QStringLiteral("@strContent"),    QStringLiteral("@linkman"),     QStringLiteral("@billtype"),
        QStringLiteral("@referbilltype"), QStringLiteral("@referbillid"), QStringLiteral("@iOperatorid"),
        QStringLiteral("@remark"),        QStringLiteral("@strMsg"),
    };
    static const QStringList withFlag = QStringList{QStringLiteral("@loginflag")} + named;
    return withLoginFlag ? withFlag : named;
}

// The procedure call, prepared once per connection with whether this account set's oa_mysms
// declares @loginflag, which only an upgrade of the ERP changes: a call that fails then closes the
// connection, and the next one looks again.
struct PreparedCall {
    bool withLoginFlag = false;
    QSqlQuery call;
};

PreparedCall& preparedCall(PooledConnection& connection)
{
    std::any& kept = connection.kept("oa_mysms");
    if (auto* prepared = std::any_cast<std::shared_ptr<PreparedCall>>(&kept))
        return **prepared;
    QSqlDatabase& db = connection.database();
    auto made = std::make_shared<PreparedCall>(PreparedCall{declaresLoginFlag(db), forwardOnlyQuery(db)});
    PreparedCall& prepared = *made;
    // By name: an ERP may declare them in another order. The return code and @strMsg's output are
    // not read, so @strMsg goes as an input.
    static const QString withLoginFlag = namedProcedureCallText(QStringLiteral("oa_mysms"), mySmsParameters(true));
    static const QString withoutLoginFlag = namedProcedureCallText(QStringLiteral("oa_mysms"), mySmsParameters(false));
    if (!prepared.call.prepare(prepared.withLoginFlag ? withLoginFlag : withoutLoginFlag))
        throw DatabaseError(prepared.call.lastError());
    kept = std::move(made);
    return prepared;
}

// The values of mySmsParameters(withLoginFlag), in their order: the flag, the sms id, 1 for
// @billtype, 0 for the other numbers and empty texts (as empty strings, not NULL).
QVariantList mySmsArguments(bool withLoginFlag, int flag, int smsId)
{
    const QString empty = QStringLiteral("");
    QVariantList values;
    if (withLoginFlag)
        values << 0;
    values << flag << smsId << empty << empty << empty << 1 << 0 << 0 << 0 << empty << empty;
    return values;
}

void callProcedure(PreparedCall& prepared, int flag, int smsId)
{
    QSqlQuery& call = prepared.call;
    int position = 0;
    for (const QVariant& value : mySmsArguments(prepared.withLoginFlag, flag, smsId))
        call.bindValue(position++, value);
    if (!call.exec())
        throw DatabaseError(call.lastError());
}

// The calls of several successes as one batch, by name as the single call. Every value is a
// number of ours or an empty text, written as a literal.
QString acceptedBatchText(bool withLoginFlag, const QList<SentMessage>& messages)
{
    const QStringList& names = mySmsParameters(withLoginFlag);
    QString text;
    for (const SentMessage& message : messages) {
        const QVariantList values = mySmsArguments(withLoginFlag, 1, message.smsId);
        QStringList arguments;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QVariant& value = values.at(i);
            arguments << names.at(i) + QLatin1Char('=') +
                             (value.typeId() == QMetaType::QString ? QStringLiteral("N''") : value.toString());
        }
        text += QStringLiteral("exec oa_mysms ") + arguments.join(QStringLiteral(", ")) + QStringLiteral(";\n");
    }
    return text;
}

} // namespace

ErpSendResultRecorder::ErpSendResultRecorder(ConnectionRegistry& registry, const AppContext& context)
    : m_registry(registry)
    , m_context(context)
{}

bool ErpSendResultRecorder::RecordSendResult(const SentMessage& message, SendOutcome outcome, PooledConnection* turn)
{
    return RecordSendResult(message.smsId, outcome, turn);
}

bool ErpSendResultRecorder::RecordSendResult(int smsId, SendOutcome outcome, PooledConnection* turn)
{
    try {
        std::optional<PooledConnection> own;
        PooledConnection* connection = turn;
        bool inTransaction = false;
        try {
            if (!connection)
                connection = &own.emplace(m_registry.connect(accountDefinitionName(m_context, m_context.CurSysInfoId)));
            QSqlDatabase& db = connection->database();
            if (!db.transaction())
                throw DatabaseError(db.lastError());
            inTransaction = true;
            PreparedCall& prepared = preparedCall(*connection);
            const int flag = outcome == SendOutcome::Success ? 1 : failureFlag(db, smsId);
            callProcedure(prepared, flag, smsId);
            if (!db.commit())
                throw DatabaseError(db.lastError());
            return true;
        } catch (const std::exception& error) {
            m_lastFailure = QString::fromStdString(error.what());
            WriteErrorLog(m_context.AppDir, -1, 0, QStringLiteral("S_10001"), m_lastFailure);
            if (connection) {
                if (inTransaction)
                    connection->database().rollback();
                connection->discard();
            }
        }
    } catch (...) {
        // Nothing may escape: the caller counts the send as done whatever happens here.
    }
    return false;
}

bool ErpSendResultRecorder::RecordAcceptedTogether(const QList<SentMessage>& messages, PooledConnection& connection)
{
    if (messages.isEmpty())
        return true;
    QSqlDatabase& db = connection.database();
    bool inTransaction = false;
    try {
        if (!db.transaction())
            throw DatabaseError(db.lastError());
        inTransaction = true;
        const bool withLoginFlag = preparedCall(connection).withLoginFlag;
        QSqlQuery batch = forwardOnlyQuery(db);
        // Every call's outcome is read, also the last's: a procedure that returns rows does not
        // hide the error of the call after it.
        bool ran = batch.exec(acceptedBatchText(withLoginFlag, messages));
        while (ran) {
            while (batch.next()) {
            }
            ran = batch.nextResult();
        }
        if (batch.lastError().isValid())
            throw DatabaseError(batch.lastError());
        batch.finish();
        if (!db.commit())
            throw DatabaseError(db.lastError());
        return true;
    } catch (const std::exception& error) {
        try {
            WriteErrorLog(m_context.AppDir, -1, 0, QStringLiteral("S_10001"),
                          QStringLiteral("%1条短信一并回写失败（从smsid %2起）：")
                                  .arg(messages.size())
                                  .arg(messages.first().smsId) +
                              QString::fromUtf8(error.what()));
            if (inTransaction)
                db.rollback();
            connection.discard();
        } catch (...) {
            // Nothing may escape; the caller keeps the messages for their write-backs one by one.
        }
    }
    return false;
}

} // namespace muhe
