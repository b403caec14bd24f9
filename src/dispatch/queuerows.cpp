#include "dispatch/queuerows.h"

#include "data/databaseerror.h"
#include "data/pooledconnection.h"
#include "data/recordfields.h"
#include "dispatch/queueworker.h"
#include "odbc/odbccolumn.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <any>
#include <memory>

namespace muhe {

namespace {

QSqlQuery& preparedQuery(PooledConnection& connection, int count)
{
    // The one-row query is what nearly every visit runs: it stays prepared with the connection.
    const std::string name = count == 1 ? "queue query" : "queue query, several rows";
    std::any& kept = connection.kept(name);
    if (auto* query = std::any_cast<std::shared_ptr<std::pair<int, QSqlQuery>>>(&kept); query && (*query)->first == count)
        return (*query)->second;
    QString text = QString::fromLatin1(kQueueQuery);
    if (count != 1)
        text.replace(QStringLiteral("top 1 "), QStringLiteral("top %1 ").arg(count));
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
        throw DatabaseError(QStringLiteral("Field '%1' not found")
                                .arg(QLatin1String(mobile < 0 ? "mobile" : "content")));
    row.readable = !oversized(record.value(mobile)) && !oversized(record.value(content));
    if (row.readable) {
        row.mobile = record.value(mobile).toString();
        row.content = record.value(content).toString();
    }
    return row;
}

} // namespace

std::vector<PendingRow> readPendingRows(PooledConnection& connection, int count)
{
    QSqlQuery& query = preparedQuery(connection, count);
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

} // namespace muhe
