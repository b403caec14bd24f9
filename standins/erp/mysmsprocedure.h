#pragma once

#include "procedurecall.h"
#include "rpcrequest.h"
#include "schema.h"
#include "sqlerror.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace muhe::standin {

class SqliteDb;

// The ERP's oa_mysms: reports what became of a queued message. Arguments are matched to the
// declaration as SQL Server matches them (by position, then by name); the effect runs on the
// connection's database inside whatever transaction the caller has opened.
class MySmsProcedure {
public:
    explicit MySmsProcedure(const QList<ProcedureParameter>& declared);

    // Matches the arguments; an error as SQL Server raises it for a wrong argument list.
    std::optional<SqlError> bind(const QList<RpcParameter>& arguments);

    // The call as it arrived, for the call log. Only after bind() succeeded.
    const ProcedureCall& call() const { return m_call; }

    // "@iFlag" 1 takes row "@iTbid" off the queue, 2 counts a failed attempt, 3 counts it and gives up.
    std::optional<SqlError> execute(SqliteDb& db);

    struct Output {
        int ordinal = 0; // position of the argument in the call
        QString name;
        int maxCharacters = 0;
        QVariant value;
    };
    // The output parameters the caller passed as output, with their values after execute().
    const QList<Output>& outputs() const { return m_outputs; }

private:
    QVariant argument(const QString& name) const;

    QList<ProcedureParameter> m_declared;
    QList<QVariant> m_values; // per declared parameter, converted to its type
    ProcedureCall m_call;
    QList<Output> m_outputs;
};

} // namespace muhe::standin
