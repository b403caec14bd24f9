#pragma once

#include <QString>

#include <sqltypes.h>

#include <vector>

namespace muhe {

// unixODBC's wide characters are UTF-16 code units, as QString's are.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be a UTF-16 code unit");

// A text as a zero-terminated array of SQLWCHAR, for the wide ODBC functions.
std::vector<SQLWCHAR> toSqlWChar(const QString& text);
QString fromSqlWChar(const SQLWCHAR* units, qsizetype count);

} // namespace muhe
