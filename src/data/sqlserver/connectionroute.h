#pragma once

#include "data/connections/connectiondefinition.h"
#include "data/sqlserver/erpencryption.h"

#include <chrono>

namespace muhe {

// What a connection must know before FreeTDS logs in, and what FreeTDS cannot find out in time or
// at all: the TCP port of a named instance without one (from SQL Server Browser, within the
// login's time: FreeTDS would wait 16 s for a Browser that does not answer), and under
// Encrypt=request whether the server offers encryption (a PRELOGIN of our own), so that the
// connection encrypts everything where FreeTDS's request would encrypt only the login. Throws
// DatabaseError naming the step that failed; never waits past `deadline`.
ConnectionRoute findConnectionRoute(const ServerAddress& address, const ErpEncryption& encryption,
                                    std::chrono::steady_clock::time_point deadline);

} // namespace muhe
