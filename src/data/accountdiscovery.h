#pragma once

#include <QString>

namespace muhe {

class AppContext;
class ConnectionRegistry;

inline constexpr auto kAccountSetQuery = "select sysinfoid,srvpwd,srvuser,databasename,srvname,versionno,accountname "
                                         "from xt_sysinfo where useflag=0 and hideflag=0";

// Registers the system database, reads the account sets it lists and registers one definition
// per account set. The account lists are published even when a row fails half-way: they then
// keep their full length with zero ids and empty names from that row on. Throws on any error.
void discoverAccountSets(ConnectionRegistry& registry, AppContext& context);

// The definition name of an account set: the prefix and the decimal sysinfoid.
QString accountDefinitionName(const AppContext& context, int sysInfoId);

} // namespace muhe
