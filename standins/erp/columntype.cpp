/*
 * Turns QVariant values into the bytes of a TDS result column or output parameter. A column is
 * described once by its type header, and each value must then be written with the same ColumnType,
 * because the header fixes how a reader finds the length of what follows. Numbers take a one-byte
 * length, while text and binary are first converted to bytes and share one routine that picks the
 * short or the chunked layout. Nothing is kept between calls; the writer receives the bytes in
 * order.
 */
#include "columntype.h"

#include "codepage936.h"
#include "tdsconstants.h"
#include "tdswriter.h"

#include <QByteArray>
#include <QString>

namespace muhe::standin {

namespace {

void writeCollation(TdsWriter& out)
{
    out.raw(reinterpret_cast<const char*>(tds::kCollation), sizeof tds::kCollation);
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as "0.3". Byte arrays
// are read as UTF-8.
QString asText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

// Writes each UTF-16 unit low byte first whatever the host's byte order: U+4E2D becomes 2D 4E. A
// surrogate pair passes through as two units, four bytes.
QByteArray asUtf16(const QString& text)
{
    QByteArray bytes;
    bytes.resize(text.size() * 2);
    char* dst = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        dst[2 * i] = static_cast<char>(c & 0xFF);
        dst[2 * i + 1] = static_cast<char>(c >> 8);
    }
    return bytes;
}

// Variable-length data: inline with a two-byte length, or for (max) columns as one chunk
// followed by the terminating empty chunk.
void writeBytes(TdsWriter& out, int maxBytes, const QVariant& value, QByteArray bytes, int textSize)
{
    // Null is a length of all ones, which keeps it apart from an empty value, whose length is 0.
    if (maxBytes == 0) {
        if (value.isNull()) {
            out.u64(~quint64{0});
            return;
        }
        // The limit counts bytes, not characters: 4096 keeps 2048 UTF-16 units.
        if (textSize > 0 && bytes.size() > textSize)
            bytes.truncate(textSize);
        out.u64(static_cast<quint64>(bytes.size()));
        // An empty chunk ends the value, so an empty value writes the terminator alone; a second
        // one would be read as part of the next value.
        if (!bytes.isEmpty()) {
            out.u32(static_cast<quint32>(bytes.size()));
            out.raw(bytes);
        }
        out.u32(0);
        return;
    }
    // 0xFFFF is the null marker here, so no real length may reach it.
    if (value.isNull()) {
        out.u16(0xFFFF);
        return;
    }
    // Longer values are cut to the announced maximum without an error; textSize plays no part in
    // this layout.
    const QByteArray cut = bytes.left(maxBytes);
    out.u16(static_cast<quint16>(cut.size()));
    out.raw(cut);
}

} // namespace

void ColumnType::writeTypeInfo(TdsWriter& out) const
{
    switch (kind) {
    case Kind::Int:
        out.u8(static_cast<quint8>(tds::DataType::IntN));
        out.u8(static_cast<quint8>(intBytes));
        break;
    case Kind::Float:
        out.u8(static_cast<quint8>(tds::DataType::FloatN));
        out.u8(8);
        break;
    case Kind::Bit:
        out.u8(static_cast<quint8>(tds::DataType::BitN));
        out.u8(1);
        break;
    case Kind::Text:
    case Kind::AnsiText:
        out.u8(static_cast<quint8>(kind == Kind::Text ? tds::DataType::NVarChar : tds::DataType::BigVarChar));
        out.u16(maxBytes == 0 ? tds::kMaxLengthPlp : static_cast<quint16>(maxBytes));
        writeCollation(out);
        break;
    case Kind::Binary:
        out.u8(static_cast<quint8>(tds::DataType::BigVarBinary));
        out.u16(maxBytes == 0 ? tds::kMaxLengthPlp : static_cast<quint16>(maxBytes));
        break;
    }
}

void ColumnType::writeValue(TdsWriter& out, const QVariant& value, int textSize) const
{
    switch (kind) {
    case Kind::Int:
        if (value.isNull()) {
            // Length 0 means null for the numeric kinds, so the number 0 still goes out with its
            // full length.
            out.u8(0);
        } else if (intBytes == 8) {
            out.u8(8);
            out.i64(value.toLongLong());
        } else if (intBytes == 2) {
            out.u8(2);
            out.u16(static_cast<quint16>(value.toLongLong()));
        } else {
            out.u8(4);
            out.i32(static_cast<qint32>(value.toLongLong()));
        }
        break;
    case Kind::Float:
        if (value.isNull()) {
            out.u8(0);
        } else {
            out.u8(8);
            out.f64(value.toDouble());
        }
        break;
    case Kind::Bit:
        if (value.isNull()) {
            out.u8(0);
        } else {
            out.u8(1);
            // Any nonzero integer becomes 1, so 5 and -1 both read back as true.
            out.u8(value.toLongLong() != 0 ? 1 : 0);
        }
        break;
    case Kind::Text:
        writeBytes(out, maxBytes, value, value.isNull() ? QByteArray() : asUtf16(asText(value)), textSize);
        break;
    case Kind::AnsiText:
        // Bytes stored in the column are the code page's as they are.
        writeBytes(out, maxBytes, value,
                   value.isNull()                            ? QByteArray()
                   : value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                             : toCodePage936(asText(value)),
                   textSize);
        break;
    case Kind::Binary:
        writeBytes(out, maxBytes, value,
                   value.typeId() == QMetaType::QByteArray ? value.toByteArray() : asText(value).toUtf8(), textSize);
        break;
    }
}

} // namespace muhe::standin
