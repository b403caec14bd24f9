/*
 * Reads one column of the current row into a QVariant through SQLGetData. metaTypeOfSqlType()
 * picks the Qt type and readOdbcColumn() picks the reader from that type, so the two cannot
 * disagree. Numbers take one call; text and binary data are collected in chunks until the driver
 * has no more. NULL becomes a null QVariant of the column's type. On failure the readers return
 * false, fill the error text and leave the value untouched.
 */
#include "data/odbccolumn.h"

#include "data/odbcdiagnostics.h"
#include "data/odbctext.h"

#include <QByteArray>

#include <sqlext.h>

#include <memory>

namespace muhe {

namespace {

// 32768 bytes for each call. With two-byte SQLWCHAR that is 16384 units, of which text can use
// 16383.
constexpr size_t kChunkBytes = 32 * 1024;

// Call it directly after the failed call, since the next call on the statement replaces its
// diagnostics. It returns false so that a reader can end with it.
bool failed(SQLHSTMT statement, QString* error)
{
    *error = odbcDiagnostics(SQL_HANDLE_STMT, statement);
    // A failure must not come with an empty text, even when the driver gives no diagnostics.
    if (error->isEmpty())
        *error = QStringLiteral("SQLGetData failed");
    return false;
}

// How many bytes a SQLGetData call put into a buffer of `capacity` usable bytes, and whether
// more data follows.
std::pair<size_t, bool> chunkLength(SQLRETURN r, SQLLEN indicator, size_t capacity)
{
    // The driver does not know the length, so a cut-off chunk is a full one. This marker is
    // negative and has to be caught before the cast to size_t.
    if (indicator == SQL_NO_TOTAL)
        return {capacity, r == SQL_SUCCESS_WITH_INFO};
    // The indicator tells what was left before this call, not what was copied. For 70000 bytes of
    // binary data it reads 70000, then 37232, then 4464: two full chunks of 32768 bytes and a last
    // one of 4464.
    const auto total = static_cast<size_t>(indicator);
    if (total > capacity)
        return {capacity, r == SQL_SUCCESS_WITH_INFO};
    return {total, false};
}

bool readText(SQLHSTMT statement, SQLUSMALLINT column, QVariant* value, QString* error)
{
    constexpr size_t units = kChunkBytes / sizeof(SQLWCHAR);
    // Not zeroed: the driver fills what it reports, and a row has many columns.
    const auto buffer = std::make_unique_for_overwrite<SQLWCHAR[]>(units);
    // The driver terminates every chunk with a zero, which takes one unit of the buffer.
    const size_t capacity = (units - 1) * sizeof(SQLWCHAR);
    // Empty but not null, so that text of length zero stays distinct from NULL.
    QString text = QStringLiteral("");
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r = SQLGetData(statement, column, SQL_C_WCHAR, buffer.get(),
                                       static_cast<SQLLEN>(units * sizeof(SQLWCHAR)), &indicator);
        // Reached when an earlier call had already delivered everything; what has been collected
        // is the whole value.
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            return failed(statement, error);
        // Checked before chunkLength(), where this negative marker would turn into a huge size.
        if (indicator == SQL_NULL_DATA) {
            *value = QVariant(QMetaType::fromType<QString>());
            return true;
        }
        const auto [bytes, more] = chunkLength(r, indicator, capacity);
        // Code units are appended as they come: a surrogate pair split between two chunks is
        // whole again in the text.
        text.append(reinterpret_cast<const QChar*>(buffer.get()), static_cast<qsizetype>(bytes / sizeof(SQLWCHAR)));
        if (!more)
            break;
    }
    *value = text;
    return true;
}

bool readBinary(SQLHSTMT statement, SQLUSMALLINT column, QVariant* value, QString* error)
{
    // Binary chunks carry no terminator, so the full buffer counts as capacity, unlike in
    // readText().
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkBytes);
    // As with text, a value of no bytes must differ from NULL.
    QByteArray bytes("");
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r =
            SQLGetData(statement, column, SQL_C_BINARY, buffer.get(), static_cast<SQLLEN>(kChunkBytes), &indicator);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            return failed(statement, error);
        if (indicator == SQL_NULL_DATA) {
            *value = QVariant(QMetaType::fromType<QByteArray>());
            return true;
        }
        const auto [length, more] = chunkLength(r, indicator, kChunkBytes);
        bytes.append(buffer.get(), static_cast<qsizetype>(length));
        if (!more)
            break;
    }
    *value = bytes;
    return true;
}

template <typename T>
bool readFixed(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, QVariant* value, QString* error)
{
    T number{};
    SQLLEN indicator = 0;
    // The driver converts to cType, so a BIT or TINYINT column fills a whole int. cType must match
    // T in size: for fixed-length types the driver does not go by the buffer length passed.
    const SQLRETURN r = SQLGetData(statement, column, cType, &number, sizeof number, &indicator);
    if (!SQL_SUCCEEDED(r))
        return failed(statement, error);
    *value = indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<T>()) : QVariant::fromValue(number);
    return true;
}

} // namespace

QMetaType metaTypeOfSqlType(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
        return QMetaType::fromType<int>();
    case SQL_BIGINT:
        return QMetaType::fromType<qlonglong>();
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    // Exact decimals become double too, which holds about 15 significant digits.
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return QMetaType::fromType<double>();
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::fromType<QByteArray>();
    // Everything else, dates and GUIDs included, is read as the text the driver makes of it.
    default:
        return QMetaType::fromType<QString>();
    }
}

bool readOdbcColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT sqlType, QVariant* value, QString* error)
{
    const QMetaType type = metaTypeOfSqlType(sqlType);
    if (type == QMetaType::fromType<int>())
        return readFixed<int>(statement, column, SQL_C_SLONG, value, error);
    // 64-bit integers have a reader call of their own, as an int would not hold their range.
    if (type == QMetaType::fromType<qlonglong>())
        return readFixed<qlonglong>(statement, column, SQL_C_SBIGINT, value, error);
    if (type == QMetaType::fromType<double>())
        return readFixed<double>(statement, column, SQL_C_DOUBLE, value, error);
    if (type == QMetaType::fromType<QByteArray>())
        return readBinary(statement, column, value, error);
    return readText(statement, column, value, error);
}

} // namespace muhe
