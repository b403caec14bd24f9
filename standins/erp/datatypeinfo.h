#pragma once

#include "resultset.h"

namespace muhe::standin {

// The answer to sp_datatype_info(_90/_100): the ODBC type catalogue for the types this server
// returns, for one ODBC type number or for all of them (0).
ResultSet dataTypeInfo(int odbcType);

} // namespace muhe::standin
