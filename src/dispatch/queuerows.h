#pragma once

#include "data/erp/sendresult.h"

#include <QString>

#include <optional>
#include <vector>

namespace muhe {

class PooledConnection;

// One pending row of an account set's queue as it was read.
struct PendingRow {
    std::optional<int> smsId; // none: the key is no exact 32-bit integer (beyond 32 bits, a fraction, NULL)
    QString keyText;          // the key as it came, for the person
    QString mobile;
    QString content;
    bool readable = true; // false: a column brought more than the driver takes

    bool usable() const { return smsId && readable; }
    // The row as it goes to the gateway; only for a usable one.
    SentMessage message() const { return SentMessage{*smsId, mobile, content}; }
};

// The lowest `count` pending rows of the queue ("select top 1 * ..." for one, the same query with
// "top count" for more), in smsid order, read whole before they are returned so that the
// connection is free again. The one-row query is prepared once per connection. numeric and
// decimal keys are read as their exact text. Throws DatabaseError.
std::vector<PendingRow> readPendingRows(PooledConnection& connection, int count);

// The same for the rows above `afterSmsId`: a burst's reads ahead, past the rows it has taken.
std::vector<PendingRow> readPendingRowsAfter(PooledConnection& connection, int afterSmsId, int count);

} // namespace muhe
