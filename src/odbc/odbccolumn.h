#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <sql.h>

#include <functional>

namespace muhe {

// How the columns of a result are read.
struct OdbcReading {
    // varchar arrives as the bytes the server keeps and is decoded as code page 936 here (the
    // database's collation is a Chinese_PRC one), not by the driver.
    bool codePage936 = false;
    // numeric and decimal as their exact text, as Qt's QSql::HighPrecision asks.
    bool decimalsAsText = false;
};

// The most one column of a row may bring: a longer value is not taken (OversizedValue).
inline constexpr qsizetype kMaxColumnBytes = 4 * 1024 * 1024;

// The value of a column that brought more than kMaxColumnBytes: the row cannot be used.
struct OversizedValue {
    qsizetype limit = kMaxColumnBytes;
};

// What a result column of an ODBC SQL type becomes: int, qlonglong, double (decimals too, as Qt's
// drivers give them by default, or their text), QByteArray, or else QString (texts, but also dates
// and GUIDs, as their text).
QMetaType metaTypeOfSqlType(SQLSMALLINT sqlType, const OdbcReading& reading = {});

// Reads one column of the current row with SQLGetData: texts as UTF-16 (varchar of code page 936
// as its bytes, decoded here) and long values in chunks, so that nothing is cut or re-encoded
// whatever its length up to kMaxColumnBytes; beyond it the value is an OversizedValue and the rest
// of the column is left unread. A NULL is a null QVariant of the column's type. False with `error`
// set when the driver fails.
bool readOdbcColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT sqlType, const OdbcReading& reading,
                    QVariant* value, QString* error);

// One SQLGetData call on the column being read: the C type wanted, a buffer of `size` bytes, the
// length indicator.
using OdbcGetData = std::function<SQLRETURN(SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN size, SQLLEN* indicator)>;

// What readOdbcColumn does, over any source of SQLGetData answers; false when a call fails.
bool readOdbcValue(const OdbcGetData& getData, SQLSMALLINT sqlType, const OdbcReading& reading, QVariant* value);

} // namespace muhe

Q_DECLARE_METATYPE(muhe::OversizedValue)

namespace muhe {} // namespace muhe
