#pragma once

#include "data/sendresult.h"

#include <QList>
#include <QSqlRecord>

namespace muhe {

class PooledConnection;

// A queue row as the worker reads it: its smsid, mobile and content. Throws DatabaseError for a
// row that lacks one of them.
SentMessage queueRow(const QSqlRecord& row);

// Up to `count` pending rows of the turn's queue above `afterSmsId`, in ascending smsid, in one
// statement (prepared once per connection). Throws DatabaseError.
QList<SentMessage> readRowsAfter(PooledConnection& connection, int afterSmsId, int count);

} // namespace muhe
