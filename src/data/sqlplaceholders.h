#pragma once

#include <QString>

namespace muhe {

// "?,?,?": `count` positional placeholders, comma-separated.
QString placeholders(qsizetype count);

// "{? = call procedure(?,?)}": the ODBC call of a procedure with its return code and
// `argumentCount` arguments all bound as placeholders.
QString procedureCallText(const QString& procedure, qsizetype argumentCount);

} // namespace muhe
