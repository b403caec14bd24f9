#pragma once

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectiondefinition.h"

#include <QString>

#include <optional>
#include <vector>

namespace muhe {

// Asked of the system database's server before the account sets: its machine's name.
inline constexpr auto kMachineNameQuery = "select cast(serverproperty('MachineName') as nvarchar(128))";

inline constexpr auto kAccountSetQuery = "select sysinfoid,srvpwd,srvuser,databasename,srvname,versionno,accountname "
                                         "from xt_sysinfo where useflag=0 and hideflag=0";

// What a discovery found, for ConnectionRegistry::registerDefinitions: the definitions to
// register (the system database's first, then one per row in row order, repeated names
// included) and the account lists. A discovery that fails leaves `failure` set; one that fails
// at a row keeps the lists at their full length, with zero ids and empty names from that row on.
struct AccountDiscovery {
    std::vector<ConnectionDefinition> definitions;
    AccountSets sets;
    std::optional<QString> failure;
};

// Reads the account sets that the system database of `login` lists, on a connection of its own
// that is closed before it returns (connecting and the query within the context's time-outs).
// Each definition has its address: the login's and every srvname through [ServerAliases], and a
// srvname that names "this machine" to the Windows driver (".", "(local)", "localhost", the
// server's own machine name) as the system database's server. Changes nothing: neither a registry
// nor the context. Never throws.
AccountDiscovery discoverAccountSets(const ErpLogin& login, const AppContext& context);

// The definition name of an account set: the prefix and the decimal sysinfoid.
QString accountDefinitionName(const AppContext& context, int sysInfoId);

} // namespace muhe
