/*
 * Decodes one parameter from a TDS stream, from its type byte to its value, into a QVariant.
 * readParameterValue() chooses the layout by type, and its helpers read on from the same
 * TdsReader, so reads must follow the wire order even for fields whose value is ignored. Integers
 * become qlonglong; floats, money and fractional decimals double; dates, times and GUIDs text;
 * binary data a QByteArray. NULL leaves the QVariant invalid and still counts as success. Running
 * out of data is checked with reader.ok() after a group of reads, not after each one.
 */
#include "parametervalue.h"

#include "codepage936.h"
#include "tdsconstants.h"
#include "tdsreader.h"

#include <QDate>
#include <QDateTime>
#include <QStringDecoder>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace muhe::standin {

namespace {

using tds::DataType;

// Lengths come from the client, so this caps how much a single value can make the server hold.
constexpr qsizetype kMaxValueBytes = 64 * 1024 * 1024;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString decodeChars(const QByteArray& bytes, const QByteArray& collation)
{
    // Bit 0x04 of the fourth byte marks a UTF-8 collation. It is tested first, because the locale
    // in the same five bytes may still be a Chinese one. The size test also covers a collation cut
    // short by the end of the data.
    const bool utf8Collation = collation.size() == 5 && (static_cast<quint8>(collation[3]) & 0x04) != 0;
    if (utf8Collation)
        return QString::fromUtf8(bytes);
    // The Chinese (PRC and Singapore) locales use code page 936.
    const int lcid = collation.size() == 5
                         ? (static_cast<quint8>(collation[0]) | (static_cast<quint8>(collation[1]) << 8) |
                            ((static_cast<quint8>(collation[2]) & 0x0F) << 16))
                         : 0;
    // The locale is the low 20 bits of the collation, lowest byte first: bytes 04 08 and a third
    // byte with a zero low half give 0x0804. The mask 0x0F keeps the flag bits of the third byte
    // out of the comparison.
    if (lcid == 0x0804 || lcid == 0x1004)
        return fromCodePage936(bytes);
    // Any other collation: take UTF-8 when the bytes are valid UTF-8, else the bytes as Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, so it is the assignment to a QString that does the work. With auto
    // here, hasError() would be asked before anything was decoded. Stateless makes a character cut
    // off at the end count as an error.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

// Milliseconds appear only when they are not zero, padded to three digits, so 7 ms gives ".007"
// and a full second gives no fraction. Anything finer than a millisecond is cut off, not rounded.
QString formatDateTime(const QDate& date, qint64 nanosOfDay, bool withTime = true)
{
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (!withTime)
        return text;
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(nanosOfDay / 1'000'000));
    text += u' ' + time.toString(QStringLiteral("HH:mm:ss"));
    if (time.msec() != 0)
        text += u'.' + QString::number(time.msec()).rightJustified(3, u'0');
    return text;
}

QDate dayZero()
{
    // Day 0 of the newer date types; the older datetime types count from 1900-01-01 instead.
    return QDate(1, 1, 1);
}

// Takes the lowest byte first. The callers pass 3 to 5 bytes, so the result fits and cannot be
// negative.
qint64 readUnsigned(TdsReader& reader, int bytes)
{
    qint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<qint64>(reader.u8()) << (8 * i);
    return v;
}

// A unit is 10^-scale seconds. At scale 7 the first loop runs twice, so 1 unit becomes 100 ns. The
// second loop would serve scales above 9, but readParameterValue() refuses those above 7. Units
// must be limited to one day beforehand, or the product could overflow.
qint64 timeUnitsToNanos(qint64 units, int scale)
{
    qint64 nanos = units;
    for (int i = scale; i < 9; ++i)
        nanos *= 10;
    for (int i = 9; i < scale; ++i)
        nanos /= 10;
    return nanos;
}

// Fixed-size numbers; `type` is the base type after the length of an "N" type is known.
QVariant readFixed(TdsReader& reader, DataType type, int length)
{
    switch (type) {
    case DataType::Int1:
    case DataType::Bit:
        // One-byte integers are unsigned here, 0 to 255; the wider ones are signed, hence the cast
        // for two bytes, which makes 0xFFFF -1.
        return qlonglong{reader.u8()};
    case DataType::Int2:
        return qlonglong{static_cast<qint16>(reader.u16())};
    case DataType::Int4:
        return qlonglong{reader.i32()};
    case DataType::Int8:
        return qlonglong{reader.i64()};
    case DataType::Float4:
        return double{reader.f32()};
    case DataType::Float8:
        return reader.f64();
    case DataType::Money4:
        return reader.i32() / 10000.0;
    case DataType::Money: {
        // The high half comes first and carries the sign; the low half must stay unsigned, or its
        // top bit would spread into the high half. The joined number counts ten-thousandths: high
        // 0 and low 12345 give 1.2345.
        const qint64 high = reader.i32();
        const quint32 low = reader.u32();
        return static_cast<double>(static_cast<qint64>((static_cast<quint64>(high) << 32) | low)) / 10000.0;
    }
    case DataType::DateTime4: {
        const quint16 days = reader.u16();
        const quint16 minutes = reader.u16();
        // The time is in whole minutes after midnight, so 90 gives 01:30:00.
        return formatDateTime(QDate(1900, 1, 1).addDays(days), qint64{minutes} * 60'000'000'000);
    }
    case DataType::DateTime: {
        const qint32 days = reader.i32();
        const quint32 ticks = reader.u32(); // 1/300 s
        // A tick is 10,000,000 / 3 ns; adding 1 before the division rounds to the nearest
        // nanosecond. 300 ticks give exactly 1,000,000,000 ns, one second.
        return formatDateTime(QDate(1900, 1, 1).addDays(days), (qint64{ticks} * 10'000'000 + 1) / 3);
    }
    default:
        Q_UNUSED(length);
        return {};
    }
}

// Lengths that fit no size fall to the wider type on purpose: an IntN of 3 bytes becomes Int8, and
// the caller then refuses it because fixedLength() says 8.
DataType baseTypeOf(DataType type, int length)
{
    switch (type) {
    case DataType::IntN:
        return length == 1   ? DataType::Int1
               : length == 2 ? DataType::Int2
               : length == 4 ? DataType::Int4
                             : DataType::Int8;
    case DataType::BitN:
        return DataType::Bit;
    case DataType::FloatN:
        return length == 4 ? DataType::Float4 : DataType::Float8;
    case DataType::MoneyN:
        return length == 4 ? DataType::Money4 : DataType::Money;
    case DataType::DateTimeN:
        return length == 4 ? DataType::DateTime4 : DataType::DateTime;
    default:
        return type;
    }
}

// The -1 for other types equals no length read from the stream, so the caller's comparison fails
// for them.
int fixedLength(DataType type)
{
    switch (type) {
    case DataType::Int1:
    case DataType::Bit:
        return 1;
    case DataType::Int2:
        return 2;
    case DataType::Int4:
    case DataType::Float4:
    case DataType::Money4:
    case DataType::DateTime4:
        return 4;
    case DataType::Int8:
    case DataType::Float8:
    case DataType::Money:
    case DataType::DateTime:
        return 8;
    default:
        return -1;
    }
}

QVariant readDecimal(TdsReader& reader, int length, int scale)
{
    const bool positive = reader.u8() == 1;
    // The length includes the sign byte. The caller admits 1 to 17, so there are at most 16 bytes
    // of magnitude, lowest first.
    const int magnitudeBytes = length - 1;
    quint64 low = 0;
    long double value = 0;
    bool fitsLow = true;
    for (int i = 0; i < magnitudeBytes; ++i) {
        const quint8 b = reader.u8();
        // Only the first 8 bytes fit into low. Higher ones may be zero padding; a nonzero one
        // means that the exact integer path below cannot be used.
        if (i < 8)
            low |= static_cast<quint64>(b) << (8 * i);
        else if (b != 0)
            fitsLow = false;
        value += static_cast<long double>(b) * std::pow(256.0L, i);
    }
    // Whole numbers within 64 bits stay exact integers, where a double would lose digits beyond
    // 2^53. The rest is scaled: a magnitude of 12345 with scale 2 gives 123.45.
    if (scale == 0 && fitsLow && low <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return qlonglong{positive ? static_cast<qint64>(low) : -static_cast<qint64>(low)};
    value /= std::pow(10.0L, scale);
    return static_cast<double>(positive ? value : -value);
}

QString readGuid(TdsReader& reader)
{
    // The first three fields are read as numbers and the last eight bytes one by one, so the text
    // shows the latter in the order sent.
    const quint32 d1 = reader.u32();
    const quint16 d2 = reader.u16();
    const quint16 d3 = reader.u16();
    uchar d4[8];
    for (uchar& b : d4)
        b = reader.u8();
    return QUuid(d1, d2, d3, d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7])
        .toString(QUuid::WithoutBraces)
        .toUpper();
}

// The lengths TDS gives these types: a time of 3 to 5 bytes (by its scale) and a date of 3,
// with 2 more for an offset. Others would read a time of more bytes than a number holds.
bool isDateTimeLength(DataType type, int length)
{
    switch (type) {
    case DataType::DateN:
        return length == 3;
    case DataType::TimeN:
        return length >= 3 && length <= 5;
    case DataType::DateTime2N:
        return length >= 6 && length <= 8;
    default: // DateTimeOffsetN
        return length >= 8 && length <= 10;
    }
}

QVariant readDateTimeFamily(TdsReader& reader, DataType type, int length, int scale)
{
    qint64 nanos = 0;
    // The length covers the time, 3 bytes of date and, for an offset, 2 more. A DateTimeOffsetN of
    // 10 bytes therefore has 5 bytes of time.
    int timeBytes = length;
    if (type == DataType::DateTime2N)
        timeBytes = length - 3;
    else if (type == DataType::DateTimeOffsetN)
        timeBytes = length - 5;
    if (type != DataType::DateN) {
        // Malformed times beyond a day are cut to the day's last unit rather than overflowing.
        qint64 unitsPerDay = 86400;
        for (int i = 0; i < scale; ++i)
            unitsPerDay *= 10;
        // At scale 0 a day has 86,400 units, so larger counts become 86,399, or 23:59:59. Without
        // this limit, 5 bytes at scale 0 times 10^9 would not fit in 64 bits.
        nanos = timeUnitsToNanos(std::min(readUnsigned(reader, timeBytes), unitsPerDay - 1), scale);
    }
    if (type == DataType::TimeN) {
        const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(nanos / 1'000'000));
        return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    }
    QDate date = dayZero().addDays(readUnsigned(reader, 3));
    if (type == DataType::DateN)
        return formatDateTime(date, 0, false);
    if (type == DataType::DateTimeOffsetN) {
        const auto offsetMinutes = static_cast<qint16>(reader.u16());
        QDateTime utc(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(nanos / 1'000'000)), Qt::UTC);
        // The date and time arrive in UTC and the offset is in minutes; adding it gives the local
        // time to show and may move the date to a neighbouring day.
        const QDateTime local = utc.addSecs(offsetMinutes * 60);
        const QString sign = offsetMinutes < 0 ? QStringLiteral("-") : QStringLiteral("+");
        // The sign is written separately because the hours alone can lose it: -30 minutes has 0
        // hours and must read "-00:30".
        const int minutes = std::abs(offsetMinutes);
        return formatDateTime(local.date(), qint64{local.time().msecsSinceStartOfDay()} * 1'000'000) + u' ' + sign +
               QStringLiteral("%1:%2")
                   .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                   .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return formatDateTime(date, nanos);
}

// Partially length-prefixed data: total length, then chunks each with its own length, ending with
// an empty chunk.
bool readPlp(TdsReader& reader, QByteArray& bytes, bool& isNull, QString* error)
{
    const quint64 total = reader.u64();
    // All bits set marks NULL, with no chunks after it. The total is not used otherwise; the empty
    // chunk decides where the value ends.
    isNull = total == ~quint64{0};
    if (isNull)
        return true;
    for (;;) {
        const quint32 chunk = reader.u32();
        if (!reader.ok())
            return fail(error, QStringLiteral("truncated chunked parameter value"));
        if (chunk == 0)
            return true;
        // Tested before the chunk is read and against the sum so far, so many small chunks cannot
        // get past the limit either.
        if (bytes.size() + qsizetype{chunk} > kMaxValueBytes)
            return fail(error, QStringLiteral("parameter value larger than 64 MiB"));
        bytes += reader.bytes(chunk);
    }
}

} // namespace

// Leaves the reader just after the value on success, ready for what follows. On false the position
// is not meaningful, and value may hold a partial result.
bool readParameterValue(TdsReader& reader, QVariant& value, QString* error)
{
    const auto type = static_cast<DataType>(reader.u8());
    value = QVariant();
    switch (type) {
    case DataType::Null:
        return reader.ok();
    case DataType::Int1:
    case DataType::Bit:
    case DataType::Int2:
    case DataType::Int4:
    case DataType::Int8:
    case DataType::Float4:
    case DataType::Float8:
    case DataType::Money:
    case DataType::Money4:
    case DataType::DateTime:
    case DataType::DateTime4:
        value = readFixed(reader, type, fixedLength(type));
        return reader.ok();
    case DataType::IntN:
    case DataType::BitN:
    case DataType::FloatN:
    case DataType::MoneyN:
    case DataType::DateTimeN:
    case DataType::Guid: {
        // The declared maximum is read just to move past it; the actual length follows, and 0
        // there means NULL.
        reader.u8(); // maximum length
        const int length = reader.u8();
        if (length == 0)
            return reader.ok();
        if (type == DataType::Guid) {
            if (length != 16)
                return fail(error, QStringLiteral("bad GUID length %1").arg(length));
            value = readGuid(reader);
            return reader.ok();
        }
        const DataType base = baseTypeOf(type, length);
        // The length must be one the type really has, since readFixed() reads by type and would
        // otherwise leave the reader out of step with the stream.
        if (fixedLength(base) != length)
            return fail(error, QStringLiteral("bad length %1 for parameter type 0x%2")
                                   .arg(length)
                                   .arg(static_cast<int>(type), 2, 16, QLatin1Char('0')));
        value = readFixed(reader, base, length);
        return reader.ok();
    }
    case DataType::DecimalN:
    case DataType::NumericN: {
        reader.u8(); // maximum length
        reader.u8(); // precision
        const int scale = reader.u8();
        const int length = reader.u8();
        if (length == 0)
            return reader.ok();
        // A sign byte and 16 bytes of magnitude are the longest form accepted.
        if (length > 17)
            return fail(error, QStringLiteral("bad decimal length %1").arg(length));
        value = readDecimal(reader, length, scale);
        return reader.ok();
    }
    case DataType::DateN:
    case DataType::TimeN:
    case DataType::DateTime2N:
    case DataType::DateTimeOffsetN: {
        // A plain date has no scale byte, so reading one would take the length byte instead.
        const int scale = type == DataType::DateN ? 0 : reader.u8();
        const int length = reader.u8();
        if (length == 0)
            return reader.ok();
        if (scale > 7 || !isDateTimeLength(type, length))
            return fail(error, QStringLiteral("bad date or time parameter"));
        value = readDateTimeFamily(reader, type, length, scale);
        return reader.ok();
    }
    case DataType::BigVarChar:
    case DataType::BigChar:
    case DataType::NVarChar:
    case DataType::NChar:
    case DataType::BigVarBinary:
    case DataType::BigBinary: {
        const quint16 maxLength = reader.u16();
        const bool isChar = type != DataType::BigVarBinary && type != DataType::BigBinary;
        // Binary types carry no collation; for text types its five bytes must be consumed even
        // when the text is UTF-16 and does not need them.
        const QByteArray collation = isChar ? reader.bytes(5) : QByteArray();
        QByteArray bytes;
        bool isNull = false;
        if (maxLength == tds::kMaxLengthPlp) {
            if (!readPlp(reader, bytes, isNull, error))
                return false;
        } else {
            const quint16 length = reader.u16();
            // In this form an empty string has length 0, so NULL needs its own mark, 0xFFFF.
            isNull = length == 0xFFFF;
            if (!isNull)
                bytes = reader.bytes(length);
        }
        if (!reader.ok())
            return fail(error, QStringLiteral("truncated parameter value"));
        if (isNull)
            return true;
        if (type == DataType::NVarChar || type == DataType::NChar) {
            // A second reader over the copied bytes decodes the UTF-16 text. Halving the size
            // drops an odd last byte.
            TdsReader text(bytes);
            value = text.ucs2(bytes.size() / 2);
        } else if (isChar) {
            value = decodeChars(bytes, collation);
        } else {
            value = bytes;
        }
        return true;
    }
    case DataType::Text:
    case DataType::NText:
    case DataType::Image: {
        reader.u32(); // maximum length
        const QByteArray collation = type == DataType::Image ? QByteArray() : reader.bytes(5);
        const quint32 length = reader.u32();
        // This mark for NULL has to be tested before the size limit, which it would exceed.
        if (length == 0xFFFFFFFF)
            return reader.ok();
        if (length > kMaxValueBytes)
            return fail(error, QStringLiteral("parameter value larger than 64 MiB"));
        const QByteArray bytes = reader.bytes(length);
        if (!reader.ok())
            return fail(error, QStringLiteral("truncated parameter value"));
        if (type == DataType::NText) {
            TdsReader text(bytes);
            value = text.ucs2(bytes.size() / 2);
        } else if (type == DataType::Text) {
            value = decodeChars(bytes, collation);
        } else {
            value = bytes;
        }
        return true;
    }
    }
    // Reached for type bytes with no case above. A failed read is reported first, because the type
    // byte then says nothing about what the client sent.
    if (!reader.ok())
        return fail(error, QStringLiteral("truncated parameter"));
    return fail(
        error,
        QStringLiteral("parameter type 0x%1 is not supported").arg(static_cast<int>(type), 2, 16, QLatin1Char('0')));
}

} // namespace muhe::standin
