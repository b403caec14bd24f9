/*
 * Reads columns of a fetched row by name; the text and integer readers both go through field(), so
 * a missing column raises the same error in each.
 */
#include "data/recordfields.h"

#include "data/databaseerror.h"

namespace muhe {

QVariant field(const QSqlRecord& row, const QString& name)
{
    const int index = row.indexOf(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return row.value(index);
}

QString textField(const QSqlRecord& row, const QString& name)
{
    return field(row, name).toString();
}

int integerField(const QSqlRecord& row, const QString& name)
{
    const QVariant value = field(row, name);
    if (value.isNull())
        return 0;
    bool ok = false;
    // Text that is no number leaves ok false and raises, rather than passing for 0.
    const int number = value.toInt(&ok);
    if (!ok)
        throw DatabaseError(
            QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(value.toString(), name));
    return number;
}

} // namespace muhe
