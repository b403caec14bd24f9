#pragma once

#include <QString>
#include <QStringList>

namespace muhe {

// "?,?,?": `count` positional placeholders, comma-separated.
QString placeholders(qsizetype count);

// "{? = call procedure(?,?)}": the ODBC call of a procedure with its return code and
// `argumentCount` arguments all bound as placeholders.
QString procedureCallText(const QString& procedure, qsizetype argumentCount);

// "exec procedure @a=?, @b=?": a call that binds its arguments by name, whatever the order in
// which the procedure declares its parameters.
QString namedProcedureCallText(const QString& procedure, const QStringList& parameterNames);

} // namespace muhe
