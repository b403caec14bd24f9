#pragma once

#include <QString>

#include <sql.h>

namespace muhe {

// The diagnostic records of an ODBC handle, oldest first, each as "[SQLSTATE] message", joined
// by spaces; empty when there are none.
QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

} // namespace muhe
