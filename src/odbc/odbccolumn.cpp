#include "odbc/odbccolumn.h"

#include "odbc/codepage936.h"
#include "odbc/odbcdiagnostics.h"
#include "odbc/odbctext.h"

#include <QByteArray>

#include <sqlext.h>

#include <memory>
#include <utility>

namespace muhe {

namespace {

constexpr size_t kChunkBytes = 32 * 1024;

// How many bytes a SQLGetData call put into a buffer of `capacity` usable bytes, and whether
// more data follows.
std::pair<size_t, bool> chunkLength(SQLRETURN r, SQLLEN indicator, size_t capacity)
{
    if (indicator == SQL_NO_TOTAL)
        return {capacity, r == SQL_SUCCESS_WITH_INFO};
    const auto total = static_cast<size_t>(indicator);
    if (total > capacity)
        return {capacity, r == SQL_SUCCESS_WITH_INFO};
    return {total, false};
}

void appendChunk(QString* text, const SQLWCHAR* units, size_t count)
{
    // Code units are appended as they come: a surrogate pair split between two chunks is whole
    // again in the text.
    text->append(reinterpret_cast<const QChar*>(units), static_cast<qsizetype>(count));
}

void appendChunk(QByteArray* bytes, const char* data, size_t count)
{
    bytes->append(data, static_cast<qsizetype>(count));
}

qsizetype byteSize(const QString& text)
{
    return text.size() * static_cast<qsizetype>(sizeof(QChar));
}

qsizetype byteSize(const QByteArray& bytes)
{
    return bytes.size();
}

// Reads a text or binary column in chunks of kChunkBytes, appending them to `start`, which is
// empty but not null. The driver ends every chunk with `terminatorBytes` that are not data. What
// goes past kMaxColumnBytes is not read: the value is an OversizedValue. `done`, when given, makes
// the value of what was read.
template <typename Value, typename Unit>
bool readInChunks(const OdbcGetData& getData, SQLSMALLINT cType, size_t terminatorBytes, Value start, QVariant* value,
                  const std::function<QVariant(Value)>& done = {})
{
    constexpr size_t units = kChunkBytes / sizeof(Unit);
    // Not zeroed: the driver fills what it reports, and a row has many columns.
    const auto buffer = std::make_unique_for_overwrite<Unit[]>(units);
    const size_t capacity = units * sizeof(Unit) - terminatorBytes;
    Value whole = std::move(start);
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r = getData(cType, buffer.get(), static_cast<SQLLEN>(units * sizeof(Unit)), &indicator);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            return false;
        if (indicator == SQL_NULL_DATA) {
            *value = QVariant(QMetaType::fromType<Value>());
            return true;
        }
        const auto [bytes, more] = chunkLength(r, indicator, capacity);
        appendChunk(&whole, buffer.get(), bytes / sizeof(Unit));
        if (byteSize(whole) > kMaxColumnBytes) {
            *value = QVariant::fromValue(OversizedValue{});
            return true;
        }
        if (!more)
            break;
    }
    *value = done ? done(std::move(whole)) : QVariant(whole);
    return true;
}

bool readText(const OdbcGetData& getData, QVariant* value)
{
    // The zero that ends each chunk takes one code unit of the buffer.
    return readInChunks<QString, SQLWCHAR>(getData, SQL_C_WCHAR, sizeof(SQLWCHAR), QStringLiteral(""), value);
}

bool readBinary(const OdbcGetData& getData, QVariant* value)
{
    return readInChunks<QByteArray, char>(getData, SQL_C_BINARY, 0, QByteArray(""), value);
}

// The server's own bytes of a varchar column: FreeTDS hands them over unconverted as binary.
bool readCodePage936(const OdbcGetData& getData, QVariant* value)
{
    if (!readInChunks<QByteArray, char>(getData, SQL_C_BINARY, 0, QByteArray(""), value,
                                        [](QByteArray bytes) { return QVariant(decodeCodePage936(bytes)); }))
        return false;
    if (value->isNull())
        *value = QVariant(QMetaType::fromType<QString>());
    return true;
}

bool isVarchar(SQLSMALLINT sqlType)
{
    return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR;
}

template <typename T> bool readFixed(const OdbcGetData& getData, SQLSMALLINT cType, QVariant* value)
{
    T number{};
    SQLLEN indicator = 0;
    const SQLRETURN r = getData(cType, &number, sizeof number, &indicator);
    if (!SQL_SUCCEEDED(r))
        return false;
    *value = indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<T>()) : QVariant::fromValue(number);
    return true;
}

} // namespace

QMetaType metaTypeOfSqlType(SQLSMALLINT sqlType, const OdbcReading& reading)
{
    switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
        return QMetaType::fromType<int>();
    case SQL_BIGINT:
        return QMetaType::fromType<qlonglong>();
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return reading.decimalsAsText ? QMetaType::fromType<QString>() : QMetaType::fromType<double>();
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType::fromType<double>();
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::fromType<QByteArray>();
    default:
        return QMetaType::fromType<QString>();
    }
}

bool readOdbcValue(const OdbcGetData& getData, SQLSMALLINT sqlType, const OdbcReading& reading, QVariant* value)
{
    if (reading.codePage936 && isVarchar(sqlType))
        return readCodePage936(getData, value);
    const QMetaType type = metaTypeOfSqlType(sqlType, reading);
    if (type == QMetaType::fromType<int>())
        return readFixed<int>(getData, SQL_C_SLONG, value);
    if (type == QMetaType::fromType<qlonglong>())
        return readFixed<qlonglong>(getData, SQL_C_SBIGINT, value);
    if (type == QMetaType::fromType<double>())
        return readFixed<double>(getData, SQL_C_DOUBLE, value);
    if (type == QMetaType::fromType<QByteArray>())
        return readBinary(getData, value);
    return readText(getData, value);
}

bool readOdbcColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT sqlType, const OdbcReading& reading,
                    QVariant* value, QString* error)
{
    const OdbcGetData getData = [statement, column](SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN size,
                                                    SQLLEN* indicator) {
        return SQLGetData(statement, column, cType, buffer, size, indicator);
    };
    if (readOdbcValue(getData, sqlType, reading, value))
        return true;
    *error = odbcDiagnostics(SQL_HANDLE_STMT, statement);
    if (error->isEmpty())
        *error = QStringLiteral("SQLGetData failed");
    return false;
}

} // namespace muhe
