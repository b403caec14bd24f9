#include "dispatch/queuerows.h"

#include "data/connections/databaseerror.h"
#include "data/connections/pooledconnection.h"
#include "data/erp/recordfields.h"
#include "dispatch/queueworker.h"
#include "odbc/odbccolumn.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <any>
#include <memory>

namespace muhe {

namespace {

// The queue's statement for reads of `count` rows, above a key when `after` is set, prepared once
// per connection and kept with it (a new count prepares it anew).
QSqlQuery& preparedQuery(PooledConnection& connection, int count, bool after)
{
    // The one-row query is what nearly every visit runs: it stays prepared with the connection.
    const std::string name = after ? "queue rows after" : count == 1 ? "queue query" : "queue query, several rows";
    std::any& kept = connection.kept(name);
    if (auto* query = std::any_cast<std::shared_ptr<std::pair<int, QSqlQuery>>>(&kept);
        query && (*query)->first == count)
        return (*query)->second;
    QString text = QString::fromLatin1(kQueueQuery);
    if (count != 1)
        text.replace(QStringLiteral("top 1 "), QStringLiteral("top %1 ").arg(count));
    // The key comes as a parameter, the count is a number of ours.
    if (after)
        text.replace(QStringLiteral(" order by"), QStringLiteral(" and smsid>? order by"));
    auto made = std::make_shared<std::pair<int, QSqlQuery>>(count, QSqlQuery(connection.database()));
    QSqlQuery& query = made->second;
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(text))
        throw DatabaseError(query.lastError());
    kept = std::move(made);
    return query;
}

bool oversized(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<OversizedValue>();
}

PendingRow pendingRow(const QSqlRecord& record)
{
    PendingRow row;
    const QVariant key = field(record, QStringLiteral("smsid"));
    row.smsId = exactInteger(key);
    row.keyText = valueText(key);
    const int mobile = record.indexOf(QStringLiteral("mobile"));
    const int content = record.indexOf(QStringLiteral("content"));
    if (mobile < 0 || content < 0)
        throw DatabaseError(QStringLiteral("找不到字段“%1”").arg(QLatin1String(mobile < 0 ? "mobile" : "content")));
    row.readable = !oversized(record.value(mobile)) && !oversized(record.value(content));
    if (row.readable) {
        row.mobile = record.value(mobile).toString();
        row.content = record.value(content).toString();
    }
    return row;
}

std::vector<PendingRow> readRows(QSqlQuery& query)
{
    if (!query.exec())
        throw DatabaseError(query.lastError());
    std::vector<PendingRow> rows;
    while (query.next())
        rows.push_back(pendingRow(query.record()));
    if (query.lastError().isValid())
        throw DatabaseError(query.lastError());
    query.finish();
    return rows;
}

} // namespace

std::vector<PendingRow> readPendingRows(PooledConnection& connection, int count)
{
    return readRows(preparedQuery(connection, count, false));
}

std::vector<PendingRow> readPendingRowsAfter(PooledConnection& connection, int afterSmsId, int count)
{
    QSqlQuery& query = preparedQuery(connection, count, true);
    query.bindValue(0, afterSmsId);
    return readRows(query);
}

} // namespace muhe
