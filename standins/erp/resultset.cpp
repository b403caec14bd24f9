/*
 * Buffers a whole SQLite result and sends it as one TDS result set. The column metadata goes out
 * ahead of the rows, so a column's type has to suit values that come later; that is why rows are
 * collected first. read() fills names, declared types and rows, and write() then asks typeFor()
 * for one type per column. After setColumns() the given types are used as they are and typeFor()
 * is not consulted. Sizes follow one convention throughout: 0 stands for (max).
 */
#include "resultset.h"

#include "codepage936.h"
#include "sqlitestatement.h"
#include "tdsconstants.h"
#include "tdswriter.h"

#include <QRegularExpression>

#include <limits>
#include <sqlite3.h>

namespace muhe::standin {

namespace {

enum class Preference { None, Int, BigInt, Float, Bit, Text, Binary };

struct Declared {
    Preference preference = Preference::None;
    int length = -1;   // characters or bytes from "(n)"; -1 for none, 0 for "(max)"
    bool ansi = false; // varchar or char: code page 936, its length in bytes
};

// Matches on parts of the lower-cased type, much as SQLite does for its affinities. "nvarchar(50)"
// gives Text with length 50 and not ansi; "varchar(max)" gives Text with length 0 and ansi. An
// empty or unknown type leaves the preference at None.
Declared parseDeclared(const QString& declaredType)
{
    Declared d;
    const QString type = declaredType.toLower();
    if (type.isEmpty())
        return d;
    // "(max)" is stored as "(-1)" (see SqlTranslator).
    static const QRegularExpression lengthPattern(QStringLiteral("\\(\\s*(\\d+|max|-1)\\s*[,)]"));
    const QRegularExpressionMatch match = lengthPattern.match(type);
    if (match.hasMatch()) {
        const QString size = match.captured(1);
        // toInt() returns 0 for a number too large for an int, so such a length also reads as
        // (max). For "decimal(18,2)" the pattern stops at the comma and yields 18, which the Float
        // branch of typeFor() ignores.
        d.length = size == u"max" || size == u"-1" ? 0 : size.toInt();
    }

    // The order matters: "bigint" also contains "int", so it has to be tested first.
    if (type.contains(u"bigint"))
        d.preference = Preference::BigInt;
    else if (type.contains(u"int"))
        d.preference = Preference::Int;
    else if (type.contains(u"char") || type.contains(u"clob") || type.contains(u"text") || type.contains(u"xml")) {
        d.preference = Preference::Text;
        // startsWith keeps "nvarchar" and "nchar" out; those are sized in UTF-16 instead.
        d.ansi = type.startsWith(u"varchar") || type.startsWith(u"char");
    } else if (type.contains(u"real") || type.contains(u"floa") || type.contains(u"doub") || type.contains(u"dec") ||
               type.contains(u"numeric") || type.contains(u"money"))
        d.preference = Preference::Float;
    else if (type.startsWith(u"bit"))
        d.preference = Preference::Bit;
    else if (type.contains(u"blob") || type.contains(u"binary") || type.contains(u"image"))
        d.preference = Preference::Binary;
    else if (type.contains(u"date") || type.contains(u"time") || type.contains(u"uniqueidentifier"))
        d.preference = Preference::Text;
    return d;
}

// Size of a value once sent as Unicode text. Numbers count by their decimal text, so 12345 takes
// 10 bytes; byte arrays are decoded as UTF-8 first; NULL gives 0.
int utf16Bytes(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        // Doubled as qsizetype and capped before the cast, so a huge string cannot wrap to a
        // negative int.
        return static_cast<int>(std::min<qsizetype>(value.toString().size() * 2, std::numeric_limits<int>::max()));
    case QMetaType::QByteArray:
        return static_cast<int>(
            std::min<qsizetype>(QString::fromUtf8(value.toByteArray()).size() * 2, std::numeric_limits<int>::max()));
    default:
        return static_cast<int>(value.toString().size() * 2);
    }
}

// A blob in a varchar column is taken as bytes of the code page, stored as they are.
int codePageBytes(const QVariant& value)
{
    // Counted after conversion, as characters differ in width: "中a" is 3 bytes here but 4 in
    // UTF-16.
    const qsizetype bytes =
        value.typeId() == QMetaType::QByteArray ? value.toByteArray().size() : toCodePage936(value.toString()).size();
    return static_cast<int>(std::min<qsizetype>(bytes, std::numeric_limits<int>::max()));
}

// Inline (n)varchar and varbinary columns hold at most 8000 bytes; larger ones go as (max).
int variableMax(int declaredBytes, int longest, int minimum = 2)
{
    // SQLite does not enforce declared lengths, so the longer of declaration and data wins: 20
    // declared and 30 found gives 30. The minimum widens very short columns, by default to one
    // UTF-16 unit.
    const int needed = std::max(declaredBytes, longest);
    if (declaredBytes == 0 || needed > tds::kMaxInlineBytes)
        return 0;
    return std::max(needed, minimum);
}

// SQLite names an unnamed expression by its text ("count(*)"); SQL Server leaves it unnamed.
QString columnName(const QString& name, bool isTableColumn)
{
    // Applies to expressions, where an alias and SQLite's own text look alike. "total" or "合计"
    // passes as an alias; "count(*)" fails on the parenthesis and "1" on its leading digit. The
    // Unicode option lets \w match letters beyond ASCII.
    static const QRegularExpression identifier(QStringLiteral("^[\\p{L}_@#][\\w@#$]*$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return isTableColumn || identifier.match(name).hasMatch() ? name : QString();
}

} // namespace

ColumnType ResultSet::typeFor(const QString& declaredType, const QList<QVariant>& values)
{
    const Declared declared = parseDeclared(declaredType);
    // fitsInt32 and bits start true and can only be cleared by an integer, so a column of NULLs
    // keeps its declared bit or int type.
    bool ints = false, floats = false, texts = false, blobs = false, fitsInt32 = true, bits = true;
    int longestText = 0, longestBlob = 0;
    for (const QVariant& v : values) {
        switch (v.typeId()) {
        case QMetaType::LongLong: {
            ints = true;
            const qlonglong n = v.toLongLong();
            // One value such as 3000000000 is enough to widen the whole column to 8 bytes.
            fitsInt32 = fitsInt32 && n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max();
            bits = bits && (n == 0 || n == 1);
            break;
        }
        case QMetaType::Double:
            floats = true;
            break;
        case QMetaType::QString:
            texts = true;
            longestText = std::max(longestText, utf16Bytes(v));
            break;
        case QMetaType::QByteArray:
            blobs = true;
            longestBlob = std::max(longestBlob, static_cast<int>(std::min<qsizetype>(v.toByteArray().size(), 1 << 30)));
            break;
        default:
            break;
        }
    }

    // Called only when the column goes out as text, whatever kinds of value it holds.
    const auto textType = [&]() {
        const bool declaredText = declared.preference == Preference::Text;
        if (declaredText && declared.ansi) {
            int longest = 0;
            for (const QVariant& v : values) {
                if (!v.isNull())
                    longest = std::max(longest, codePageBytes(v));
            }
            // Without a length the 1 lets the data decide. The cap of one byte above the inline
            // limit still sends varchar(9000) over it, and so to (max).
            const int declaredBytes =
                declared.length < 0 ? 1
                                    : (declared.length == 0 ? 0 : std::min(declared.length, tds::kMaxInlineBytes + 1));
            return ColumnType::ansiText(variableMax(declaredBytes, longest, 1));
        }
        // longestText covers strings alone; numbers and blobs are sent as text too, so they have
        // to be measured as well.
        int longest = longestText;
        if (ints || floats || blobs) {
            for (const QVariant& v : values)
                longest = std::max(longest, utf16Bytes(v));
        }
        // Text without a text declaration gets the full inline width. nvarchar(50) becomes 100
        // bytes; nvarchar(5000) is capped at 8002, which variableMax() turns into (max). Capping
        // before doubling avoids overflow.
        int declaredBytes = tds::kMaxInlineBytes;
        if (declaredText && declared.length >= 0)
            declaredBytes = declared.length == 0 ? 0
                                                 : std::min(std::min(declared.length, tds::kMaxInlineBytes) * 2,
                                                            tds::kMaxInlineBytes + 2);
        else if (declaredText)
            declaredBytes = 2;
        return ColumnType::text(variableMax(declaredBytes, longest));
    };
    const auto intType = [&](bool wide) {
        return ColumnType::integer(wide || !fitsInt32 ? 8 : 4);
    };

    // A string fits no other type, so a single one makes the column text. Blobs in a varchar
    // column count as its characters; elsewhere they stay binary unless numbers are mixed in.
    if (texts || (blobs && !ints && !floats && declared.preference == Preference::Text && declared.ansi))
        return textType();
    if (blobs) {
        if (ints || floats)
            return textType();
        const int declaredBytes = declared.preference == Preference::Binary && declared.length >= 0
                                      ? std::min(declared.length, tds::kMaxInlineBytes + 1)
                                      : 1;
        return {ColumnType::Kind::Binary, 0, variableMax(declaredBytes, longestBlob)};
    }
    // Whole numbers beside floats go as float too, even in a column declared int.
    if (floats)
        return declared.preference == Preference::Text ? textType() : ColumnType::floating();

    // From here on the column holds nothing but integers and NULLs, so the declaration can decide.
    switch (declared.preference) {
    case Preference::BigInt:
        return intType(true);
    case Preference::Int:
        return intType(false);
    case Preference::Float:
        return ColumnType::floating();
    case Preference::Bit:
        // A 2 stored in a bit column would be lost as a bit, so the column goes as an integer.
        return bits ? ColumnType{ColumnType::Kind::Bit, 0, 0} : intType(false);
    case Preference::Text:
        return textType();
    case Preference::Binary:
        // Without integers there are only NULLs left to hold, so (max) is not needed: its 0 is
        // raised to 1 and variableMax() returns 2.
        return ints ? intType(false)
                    : ColumnType{ColumnType::Kind::Binary, 0, variableMax(std::max(declared.length, 1), 0)};
    case Preference::None:
        break;
    }
    if (ints)
        return intType(false);
    // Nothing declared and only NULLs: T-SQL types such a column as int.
    return ColumnType::integer(4);
}

int ResultSet::read(SqliteStatement& statement)
{
    const int columns = statement.columnCount();
    m_names.clear();
    m_declaredTypes.clear();
    // Types left from setColumns() would otherwise make write() skip typeFor() for the new rows.
    m_types.clear();
    m_rows.clear();
    for (int i = 0; i < columns; ++i) {
        const auto* name = static_cast<const char16_t*>(sqlite3_column_name16(statement.handle(), i));
        // SQLite reports an origin column only for a direct table column; such a name is kept
        // whatever characters it has.
        m_names.append(columnName(name ? QString::fromUtf16(name) : QString(),
                                  sqlite3_column_origin_name(statement.handle(), i) != nullptr));
        // Null for an expression; the empty string stored instead leaves typeFor() to go by the
        // values.
        const auto* declared = static_cast<const char16_t*>(sqlite3_column_decltype16(statement.handle(), i));
        m_declaredTypes.append(declared ? QString::fromUtf16(declared) : QString());
    }
    for (;;) {
        const int rc = statement.step();
        // Rows read before an error stay in m_rows, so the caller has to check the code before
        // using them.
        if (rc != SQLITE_ROW)
            return rc;
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(statement.value(i));
        m_rows.append(row);
    }
}

// Drops existing rows, so call it before addRow(). Unless `types` is empty it needs one entry per
// name, because write() indexes it by column.
void ResultSet::setColumns(const QStringList& names, const QList<ColumnType>& types)
{
    m_names = names;
    m_declaredTypes = QStringList(names.size(), QString());
    m_types = types;
    m_rows.clear();
}

void ResultSet::write(TdsWriter& out, int textSize) const
{
    QList<ColumnType> types = m_types;
    if (types.isEmpty()) {
        for (int c = 0; c < columnCount(); ++c) {
            QList<QVariant> values;
            values.reserve(m_rows.size());
            // value(c) yields a null QVariant when a row is shorter than the column list, so such
            // a row is padded with NULLs.
            for (const QVariantList& row : m_rows)
                values.append(row.value(c));
            types.append(typeFor(m_declaredTypes.value(c), values));
        }
    }

    out.u8(static_cast<quint8>(tds::Token::ColMetadata));
    out.u16(static_cast<quint16>(columnCount()));
    for (int c = 0; c < columnCount(); ++c) {
        out.u32(0);      // user type
        out.u16(0x0001); // nullable
        types[c].writeTypeInfo(out);
        out.bVarChar(m_names[c]);
    }
    for (const QVariantList& row : m_rows) {
        out.u8(static_cast<quint8>(tds::Token::Row));
        // The same types[c] that wrote the metadata encodes the value, so each row matches what
        // the client was told to expect.
        for (int c = 0; c < columnCount(); ++c)
            types[c].writeValue(out, row.value(c), textSize);
    }
}

} // namespace muhe::standin
