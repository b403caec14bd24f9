/*
 * Reads columns of a fetched row strictly, so that a missing, oversized or non-integral value
 * raises an error instead of passing as a plausible one. Both typed readers go through field,
 * which makes the first two checks; integerField then leaves the conversion to exactInteger and
 * words its error with valueText.
 */
#include "data/erp/recordfields.h"

#include "data/connections/databaseerror.h"
#include "odbc/odbccolumn.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace muhe {

namespace {

bool oversized(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<OversizedValue>();
}

std::optional<int> inRange(qlonglong number)
{
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// "-12", "12.000", "+7.": an integer written as a number, with nothing but zeros after its point.
std::optional<int> integerText(const QString& text)
{
    // At most 19 digits are captured, and only zeros may follow the point: "12.000" gives 12,
    // "12.5" no match. Nineteen digits can still overflow 64 bits, which toLongLong reports
    // through ok.
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?\\d{1,19})(?:\\.0*)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = match.captured(1).toLongLong(&ok);
    return ok ? inRange(number) : std::nullopt;
}

} // namespace

QVariant field(const QSqlRecord& row, const QString& name)
{
    const int index = row.indexOf(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("找不到字段“%1”").arg(name));
    const QVariant value = row.value(index);
    if (oversized(value))
        throw DatabaseError(QStringLiteral("字段 '%1' 的值超过 %2 MiB，不能读取").arg(name).arg(kMaxColumnBytes >> 20));
    return value;
}

QString textField(const QSqlRecord& row, const QString& name)
{
    return field(row, name).toString();
}

int integerField(const QSqlRecord& row, const QString& name)
{
    const QVariant value = field(row, name);
    // NULL has to be handled first, because exactInteger returns none for it and that would raise
    // the error below.
    if (value.isNull())
        return 0;
    const std::optional<int> number = exactInteger(value);
    if (!number)
        throw DatabaseError(
            QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(valueText(value), name));
    return *number;
}

std::optional<int> exactInteger(const QVariant& value)
{
    if (value.isNull() || oversized(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::LongLong:
        return inRange(value.toLongLong());
    case QMetaType::Double: {
        const double number = value.toDouble();
        // The range is checked before the cast, since converting a double outside int's range is
        // undefined. 12.0 passes; 12.5, NaN and 2147483648.0 give none.
        if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
            number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    case QMetaType::QString:
        return integerText(value.toString());
    default:
        return std::nullopt;
    }
}

QString valueText(const QVariant& value)
{
    if (oversized(value))
        return QStringLiteral("（超过 %1 MiB）").arg(kMaxColumnBytes >> 20);
    if (value.isNull())
        return QStringLiteral("NULL");
    // Seventeen significant digits tell any two doubles apart, so a fraction that caused the
    // refusal is not rounded out of the message.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    const QString text = value.toString();
    return text.size() > 64 ? text.left(64) + QStringLiteral("…") : text;
}

} // namespace muhe
