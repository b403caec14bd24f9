/*
 * Turns a list of QVariants into bound ODBC parameters and reads the outputs back. bind() gives
 * each value a slot holding its bytes and an indicator (length or NULL), and passes the addresses
 * of both to the driver. The driver reads and writes those addresses when the statement runs, so
 * the order is bind(), execute, then readOutputs(). Another bind() drops all slots, and with them
 * any output not yet copied.
 */
#include "odbc/odbcparameters.h"

#include "odbc/odbcdiagnostics.h"

#include <QByteArray>

#include <sqlext.h>

#include <cstring>
#include <limits>
#include <utility>

namespace muhe {

namespace {

// Longer texts and binaries go as nvarchar(max) and varbinary(max).
constexpr qsizetype kMaxInlineCharacters = 4000;
constexpr qsizetype kMaxInlineBytes = 8000;
// Room for an output text: the longest inline nvarchar.
constexpr qsizetype kOutputCharacters = 4000;

enum class Kind { Integer, BigInteger, Double, Binary, Text };

// Chooses the transfer form from the variant's type. UInt is widened to 64 bits because
// 3000000000, for one, does not fit in a signed 32-bit integer. Types not listed, dates among
// them, travel as the text that toString() gives.
Kind kindOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Kind::Integer;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Kind::BigInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Double;
    case QMetaType::QByteArray:
        return Kind::Binary;
    default:
        return Kind::Text;
    }
}

template <typename T> std::vector<char> bytesOf(T value)
{
    std::vector<char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Copied with memcpy, since a char buffer may not be read through a pointer to another type.
template <typename T> T valueOf(const std::vector<char>& bytes)
{
    T value{};
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

} // namespace

bool OdbcParameters::bind(SQLHSTMT statement, const QVariantList& values, const QList<QSql::ParamType>& types,
                          QString* error)
{
    m_slots.clear();
    // Sized once before the loop: the driver is given pointers into the slots, and a vector
    // growing during the loop would move the indicators already bound.
    m_slots.resize(static_cast<size_t>(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        // A value without a direction in `types` counts as input.
        const QSql::ParamType direction = types.value(i, QSql::In);
        Slot& slot = m_slots[static_cast<size_t>(i)];
        slot.type = value.metaType();
        // InOut contains the Out bit, so this is true for both kinds of output.
        slot.output = (direction & QSql::Out) != 0;
        const bool isNull = value.isNull();
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN columnSize = 1;
        const auto fillFixedWidth = [&slot, &sqlType, &columnSize](SQLSMALLINT cType, SQLSMALLINT type, SQLULEN size,
                                                                   std::vector<char> bytes) {
            slot.cType = cType;
            sqlType = type;
            columnSize = size;
            slot.buffer = std::move(bytes);
            slot.indicator = 0;
        };
        switch (kindOf(value)) {
        case Kind::Integer:
            // A NULL still gets a zero of full width, so the parameter keeps its SQL type and an
            // output has somewhere to land.
            fillFixedWidth(SQL_C_SLONG, SQL_INTEGER, 10, bytesOf<SQLINTEGER>(isNull ? 0 : value.toInt()));
            break;
        case Kind::BigInteger:
            fillFixedWidth(SQL_C_SBIGINT, SQL_BIGINT, 19, bytesOf<qlonglong>(isNull ? 0 : value.toLongLong()));
            break;
        case Kind::Double:
            fillFixedWidth(SQL_C_DOUBLE, SQL_DOUBLE, 15, bytesOf<double>(isNull ? 0.0 : value.toDouble()));
            break;
        case Kind::Binary: {
            const QByteArray bytes = value.toByteArray();
            slot.cType = SQL_C_BINARY;
            sqlType = bytes.size() > kMaxInlineBytes ? SQL_LONGVARBINARY : SQL_VARBINARY;
            // Empty data is bound with column size 1 and a one-byte buffer, while the indicator
            // stays 0: the server receives an empty value, not NULL.
            columnSize = static_cast<SQLULEN>(std::max<qsizetype>(bytes.size(), 1));
            slot.buffer.assign(bytes.constData(), bytes.constData() + bytes.size());
            slot.buffer.resize(std::max<size_t>(slot.buffer.size(), 1));
            slot.indicator = bytes.size();
            break;
        }
        case Kind::Text: {
            const QString text = value.toString();
            // An output text may come back longer than it went in. "abc" as an output gets room
            // for 4000 characters, a buffer of 4001 units (8002 bytes) and an indicator of 6; as
            // plain input its room is 3.
            const qsizetype room = slot.output ? std::max(text.size(), kOutputCharacters) : text.size();
            slot.cType = SQL_C_WCHAR;
            sqlType = room > kMaxInlineCharacters ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            columnSize = static_cast<SQLULEN>(std::max<qsizetype>(room, 1));
            // One unit beyond the room holds the terminating zero that the driver writes after an
            // output text.
            slot.buffer.assign(static_cast<size_t>(room + 1) * sizeof(SQLWCHAR), 0);
            std::memcpy(slot.buffer.data(), text.utf16(), static_cast<size_t>(text.size()) * sizeof(SQLWCHAR));
            slot.indicator = static_cast<SQLLEN>(text.size() * static_cast<qsizetype>(sizeof(SQLWCHAR)));
            break;
        }
        }
        // Must follow the switch, where each case sets the indicator to a length or 0.
        if (isNull)
            slot.indicator = SQL_NULL_DATA;
        SQLSMALLINT io = SQL_PARAM_INPUT;
        if (direction == QSql::Out)
            io = SQL_PARAM_OUTPUT;
        else if ((direction & QSql::InOut) == QSql::InOut)
            io = SQL_PARAM_INPUT_OUTPUT;
        // ODBC numbers markers from 1. The slot's own buffer and indicator are passed, not copies,
        // because both are used again at execution.
        const SQLRETURN r =
            SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), io, slot.cType, sqlType, columnSize, 0,
                             slot.buffer.data(), static_cast<SQLLEN>(slot.buffer.size()), &slot.indicator);
        if (!SQL_SUCCEEDED(r)) {
            *error = odbcDiagnostics(SQL_HANDLE_STMT, statement);
            if (error->isEmpty())
                *error = QStringLiteral("无法绑定第 %1 个参数").arg(i + 1);
            // Markers bound before the refused one still point into slots that this object holds.
            return false;
        }
    }
    return true;
}

// Call after the statement has run to its end, with the list given to bind(): slots and values are
// matched by position. Pure inputs are left as they are.
void OdbcParameters::readOutputs(QVariantList& values) const
{
    for (size_t i = 0; i < m_slots.size() && i < static_cast<size_t>(values.size()); ++i) {
        const Slot& slot = m_slots[i];
        if (!slot.output)
            continue;
        QVariant& value = values[static_cast<qsizetype>(i)];
        if (slot.indicator == SQL_NULL_DATA) {
            // The type remembered from bind() makes the NULL a typed one.
            value = QVariant(slot.type);
            continue;
        }
        // A value that is not NULL takes the type it travelled in: a bool returns as an int, a
        // date as a QString.
        switch (slot.cType) {
        case SQL_C_SLONG:
            value = valueOf<SQLINTEGER>(slot.buffer);
            break;
        case SQL_C_SBIGINT:
            value = valueOf<qlonglong>(slot.buffer);
            break;
        case SQL_C_DOUBLE:
            value = valueOf<double>(slot.buffer);
            break;
        case SQL_C_BINARY:
            value = QByteArray(slot.buffer.data(),
                               std::min<qsizetype>(slot.indicator, static_cast<qsizetype>(slot.buffer.size())));
            break;
        default: {
            // The indicator counts bytes, the text code units: 6 bytes are 3 units. Capacity
            // leaves out the terminator, so 8002 bytes give at most 4000 units. A longer value
            // reports its full length, hence the limit; with SQL_NO_TOTAL the length is unknown
            // and the whole capacity is taken.
            const qsizetype capacity = static_cast<qsizetype>(slot.buffer.size() / sizeof(SQLWCHAR)) - 1;
            const qsizetype units =
                slot.indicator == SQL_NO_TOTAL
                    ? capacity
                    : std::min<qsizetype>(slot.indicator / static_cast<qsizetype>(sizeof(SQLWCHAR)), capacity);
            value = QString(reinterpret_cast<const QChar*>(slot.buffer.data()), units);
            break;
        }
        }
    }
}

} // namespace muhe
