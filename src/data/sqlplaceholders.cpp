/*
 * Builds parameter marks and the ODBC call around them; with a count of 0 the parentheses stay
 * empty, as in {? = call p()}.
 */
#include "data/sqlplaceholders.h"

#include <QStringList>

namespace muhe {

QString placeholders(qsizetype count)
{
    return QStringList(count, QStringLiteral("?")).join(QLatin1Char(','));
}

QString procedureCallText(const QString& procedure, qsizetype argumentCount)
{
    return QStringLiteral("{? = call ") + procedure + QLatin1Char('(') + placeholders(argumentCount) +
           QStringLiteral(")}");
}

} // namespace muhe
