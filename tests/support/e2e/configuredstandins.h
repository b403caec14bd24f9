#pragma once

#include "erpstandin.h"
#include "gatewaystandin.h"

#include <QString>

namespace muhe::test {

// An account set listed in `systemDatabase` whose queue is a database of its own on the same
// server, reached with `user` and `password`; its oa_mysms with or without @loginflag. False when
// the stand-in could not take it (its log says why).
bool addAccountSetDatabase(standin::ErpStandin& erp, const QString& systemDatabase, int id, const QString& name,
                           const QString& database, const QString& user, const QString& password,
                           bool withLoginFlag = true);

// What a folder that AppFixture::createConfigDatabase(port, password) prepared logs in to, on a
// started ERP stand-in: the login sa with `password`, the system database SYS, and in it account
// set 1 总公司 whose queue is the database ACC (with @loginflag). `accountSetServer` is the server
// as xt_sysinfo names it; empty: this stand-in, 127.0.0.1,<port>.
bool addConfiguredErp(standin::ErpStandin& erp, const QString& password, const QString& accountSetServer = QString());

// The gateway account that AppFixture::createConfigDatabase stores: acc, pw, extno 01, with a
// balance of 100000 messages.
standin::GatewayAccount configuredGatewayAccount();

} // namespace muhe::test
