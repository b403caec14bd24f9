/*
 * Builds the result set that describes the server's data types, one row for each matching entry of
 * a constant table. dataTypeInfo() declares the columns first, then walks kTypes, keeps the
 * entries whose ODBC number was asked for and turns each into a row through text() and number(),
 * which map the table's null markers to null QVariants. Nothing is kept between calls, so the
 * answer depends on the argument alone.
 */
#include "datatypeinfo.h"

namespace muhe::standin {

namespace {

// kTypes fills these fields by position, so a field added, removed or moved here needs the same
// change in each entry there. A text field uses nullptr for NULL, as the bit entry does for its
// prefix, suffix and parameters.
struct TypeRow {
    const char16_t* name;
    int dataType;
    int precision;
    const char16_t* prefix;
    const char16_t* suffix;
    const char16_t* createParams;
    int caseSensitive;
    int searchable;
    int unsignedAttribute; // -1 for NULL
    int minimumScale;      // -1 for NULL
    int maximumScale;      // -1 for NULL
    int sqlDataType;
    int datetimeSub; // -1 for NULL
    int radix;       // -1 for NULL
    int userType;
};

// Ordered by ODBC type number as SQL Server orders them.
constexpr TypeRow kTypes[] = {
    {u"nvarchar", -9, 4000, u"N'", u"'", u"max length", 1, 3, -1, -1, -1, -9, -1, -1, 0},
    {u"bit", -7, 1, nullptr, nullptr, nullptr, 0, 2, -1, 0, 0, -7, -1, -1, 16},
    {u"bigint", -5, 19, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, -5, -1, 10, 0},
    {u"varbinary", -3, 8000, u"0x", nullptr, u"max length", 0, 2, -1, -1, -1, -3, -1, -1, 4},
    {u"int", 4, 10, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 4, -1, 10, 7},
    {u"float", 6, 53, nullptr, nullptr, nullptr, 0, 2, 0, -1, -1, 6, -1, 2, 8},
    {u"varchar", 12, 8000, u"'", u"'", u"max length", 0, 3, -1, -1, -1, 12, -1, -1, 2},
    {u"datetime", 93, 23, u"'", u"'", nullptr, 0, 3, -1, 3, 3, 9, 3, -1, 12},
};

// A null pointer has to become a null QVariant rather than an empty string, so that a type without
// a literal prefix reports NULL.
QVariant text(const char16_t* s)
{
    return s ? QVariant(QString::fromUtf16(s)) : QVariant();
}

// Zero is a real value and stays one: the scales of bit go out as 0, while the -1 scales of float
// go out as NULL.
QVariant number(int n)
{
    return n < 0 ? QVariant() : QVariant(qlonglong{n});
}

} // namespace

ResultSet dataTypeInfo(int odbcType)
{
    ResultSet result;
    // The size is in bytes and nvarchar takes two for each UTF-16 unit, so 256 announces
    // nvarchar(128) and the 64 below nvarchar(32).
    const ColumnType name = ColumnType::text(256);
    const ColumnType small = ColumnType::integer(2);
    const ColumnType integer = ColumnType::integer(4);
    const ColumnType shortText = ColumnType::text(64);
    // The names, the types after them and the values in addRow() below are matched by position, 20
    // of each; a new column has to go into the same place in all three.
    result.setColumns({QStringLiteral("TYPE_NAME"),
                       QStringLiteral("DATA_TYPE"),
                       QStringLiteral("PRECISION"),
                       QStringLiteral("LITERAL_PREFIX"),
                       QStringLiteral("LITERAL_SUFFIX"),
                       QStringLiteral("CREATE_PARAMS"),
                       QStringLiteral("NULLABLE"),
                       QStringLiteral("CASE_SENSITIVE"),
                       QStringLiteral("SEARCHABLE"),
                       QStringLiteral("UNSIGNED_ATTRIBUTE"),
                       QStringLiteral("MONEY"),
                       QStringLiteral("AUTO_INCREMENT"),
                       QStringLiteral("LOCAL_TYPE_NAME"),
                       QStringLiteral("MINIMUM_SCALE"),
                       QStringLiteral("MAXIMUM_SCALE"),
                       QStringLiteral("SQL_DATA_TYPE"),
                       QStringLiteral("SQL_DATETIME_SUB"),
                       QStringLiteral("NUM_PREC_RADIX"),
                       QStringLiteral("INTERVAL_PRECISION"),
                       QStringLiteral("USERTYPE")},
                      {name,  small, integer, shortText, shortText, shortText, small, small,   small, small,
                       small, small, name,    small,     small,     small,     small, integer, small, small});
    for (const TypeRow& t : kTypes) {
        // 0 lets every entry through. 93 leaves the datetime row alone, and a number not in the
        // table gives a result with its columns but no rows.
        if (odbcType != 0 && odbcType != t.dataType)
            continue;
        result.addRow({text(t.name),
                       number(t.dataType),
                       number(t.precision),
                       text(t.prefix),
                       text(t.suffix),
                       text(t.createParams),
                       number(1),
                       number(t.caseSensitive),
                       number(t.searchable),
                       number(t.unsignedAttribute),
                       number(0),
                       t.dataType == 4 || t.dataType == -5 ? number(0) : QVariant(),
                       text(t.name),
                       number(t.minimumScale),
                       number(t.maximumScale),
                       number(t.sqlDataType),
                       number(t.datetimeSub),
                       number(t.radix),
                       QVariant(),
                       number(t.userType)});
    }
    return result;
}

} // namespace muhe::standin
