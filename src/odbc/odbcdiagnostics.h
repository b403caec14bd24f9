#pragma once

#include <QString>

#include <sql.h>

namespace muhe {

// The diagnostic records of an ODBC handle, oldest first, each as "[SQLSTATE] message", joined
// by spaces; empty when there are none. `nativeErrors`, when given, gets the server's error
// numbers of the records (18456, 4060, ...), oldest first, joined by spaces: what QSqlError keeps
// as its native error code.
QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, QString* nativeErrors = nullptr);

} // namespace muhe
