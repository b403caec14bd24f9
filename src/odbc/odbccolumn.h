#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <sql.h>

#include <functional>

namespace muhe {

// What a result column of an ODBC SQL type becomes: int, qlonglong, double (decimals too, as Qt's
// drivers give them by default), QByteArray, or else QString (texts, but also dates and GUIDs, as
// their text).
QMetaType metaTypeOfSqlType(SQLSMALLINT sqlType);

// Reads one column of the current row with SQLGetData: texts as UTF-16 and long values in
// chunks, so that nothing is cut or re-encoded whatever its length. A NULL is a null QVariant of
// the column's type. False with `error` set when the driver fails.
bool readOdbcColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT sqlType, QVariant* value, QString* error);

// One SQLGetData call on the column being read: the C type wanted, a buffer of `size` bytes, the
// length indicator.
using OdbcGetData = std::function<SQLRETURN(SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN size, SQLLEN* indicator)>;

// What readOdbcColumn does, over any source of SQLGetData answers; false when a call fails.
bool readOdbcValue(const OdbcGetData& getData, SQLSMALLINT sqlType, QVariant* value);

} // namespace muhe
