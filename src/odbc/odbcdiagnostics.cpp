/*
 * Walks the diagnostic records of one handle by number from 1 until a read fails, gathering
 * message texts and non-zero native error numbers in the same pass.
 */
#include "odbc/odbcdiagnostics.h"

#include "odbc/odbctext.h"

#include <QStringList>

#include <sqlext.h>

#include <algorithm>
#include <vector>

namespace muhe {

QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, QString* nativeErrors)
{
    if (nativeErrors)
        nativeErrors->clear();
    if (handle == SQL_NULL_HANDLE)
        return {};
    QStringList records;
    QStringList numbers;
    std::vector<SQLWCHAR> message(1024);
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN r = SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(),
                                     static_cast<SQLSMALLINT>(message.size()), &length);
        // The length leaves out the closing zero, so a message of exactly 1024 units does not fit
        // in 1024. The buffer grows to 1025 and the same record is asked for again, which ODBC
        // allows because reading a record does not consume it.
        if (r == SQL_SUCCESS_WITH_INFO && static_cast<size_t>(length) >= message.size()) {
            message.resize(static_cast<size_t>(length) + 1);
            r = SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(),
                               static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(r))
            break;
        const qsizetype units = std::min<qsizetype>(length, static_cast<qsizetype>(message.size()) - 1);
        records.append(QLatin1Char('[') + fromSqlWChar(state, SQL_SQLSTATE_SIZE) + QStringLiteral("] ") +
                       fromSqlWChar(message.data(), units));
        // Zero means the record has no native number.
        if (native != 0)
            numbers.append(QString::number(native));
    }
    if (nativeErrors)
        *nativeErrors = numbers.join(QLatin1Char(' '));
    return records.join(QLatin1Char(' '));
}

} // namespace muhe
