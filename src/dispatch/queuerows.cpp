#include "dispatch/queuerows.h"

#include "data/databaseerror.h"
#include "data/pooledconnection.h"
#include "data/recordfields.h"

#include <QSqlError>
#include <QSqlQuery>

#include <any>
#include <memory>

namespace muhe {

namespace {

// The statement for reads of `count` rows, prepared with its count once per connection.
struct RowsAfterQuery {
    int count = 0;
    QSqlQuery query;
};

QSqlQuery& preparedRowsAfter(PooledConnection& connection, int count)
{
    std::any& kept = connection.kept("queue rows after");
    if (auto* made = std::any_cast<std::shared_ptr<RowsAfterQuery>>(&kept); made && (*made)->count == count)
        return (*made)->query;
    auto made = std::make_shared<RowsAfterQuery>(RowsAfterQuery{count, QSqlQuery(connection.database())});
    made->query.setForwardOnly(true);
    // The count is a number of ours; the key comes as a parameter.
    const QString text = QStringLiteral("select top %1 * from oa_sms where billstate=0 and sendtimes<4 and smsid>? "
                                        "order by smsid asc")
                             .arg(count);
    if (!made->query.prepare(text))
        throw DatabaseError(made->query.lastError());
    kept = made;
    return made->query;
}

} // namespace

SentMessage queueRow(const QSqlRecord& row)
{
    const int smsId = integerField(row, QStringLiteral("smsid"));
    return SentMessage{smsId, textField(row, QStringLiteral("mobile")), textField(row, QStringLiteral("content"))};
}

QList<SentMessage> readRowsAfter(PooledConnection& connection, int afterSmsId, int count)
{
    QSqlQuery& query = preparedRowsAfter(connection, count);
    query.bindValue(0, afterSmsId);
    if (!query.exec())
        throw DatabaseError(query.lastError());
    QList<SentMessage> rows;
    while (query.next())
        rows.append(queueRow(query.record()));
    if (query.lastError().isValid())
        throw DatabaseError(query.lastError());
    query.finish();
    return rows;
}

} // namespace muhe
