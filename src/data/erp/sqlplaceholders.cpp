/*
 * Builds call texts whose values are bound, while procedure and parameter names are inserted as
 * given.
 */
#include "data/erp/sqlplaceholders.h"

#include <QStringList>

namespace muhe {

QString placeholders(qsizetype count)
{
    // A count of 0 gives an empty text, hence "p()" in a call.
    return QStringList(count, QStringLiteral("?")).join(QLatin1Char(','));
}

QString procedureCallText(const QString& procedure, qsizetype argumentCount)
{
    // The return code is the first placeholder, so arguments start at the second.
    return QStringLiteral("{? = call ") + procedure + QLatin1Char('(') + placeholders(argumentCount) +
           QStringLiteral(")}");
}

QString namedProcedureCallText(const QString& procedure, const QStringList& parameterNames)
{
    QStringList arguments;
    for (const QString& name : parameterNames)
        arguments.append(name + QStringLiteral("=?"));
    return QStringLiteral("exec ") + procedure + QLatin1Char(' ') + arguments.join(QStringLiteral(", "));
}

} // namespace muhe
