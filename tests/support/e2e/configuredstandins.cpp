#include "configuredstandins.h"

namespace muhe::test {

bool addAccountSetDatabase(standin::ErpStandin& erp, const QString& systemDatabase, int id, const QString& name,
                           const QString& database, const QString& user, const QString& password, bool withLoginFlag)
{
    return erp.createAccountDatabase(database, withLoginFlag) &&
           erp.addAccountSet(systemDatabase, erp.localAccountSet(id, name, database, user, password));
}

bool addConfiguredErp(standin::ErpStandin& erp, const QString& password, const QString& accountSetServer)
{
    const QString system = QStringLiteral("SYS");
    const QString user = QStringLiteral("sa");
    if (!erp.addLogin(user, password) || !erp.createSystemDatabase(system) ||
        !erp.createAccountDatabase(QStringLiteral("ACC"), true))
        return false;
    standin::AccountSetRow row =
        erp.localAccountSet(1, QStringLiteral("总公司"), QStringLiteral("ACC"), user, password);
    if (!accountSetServer.isEmpty())
        row.srvname = accountSetServer;
    return erp.addAccountSet(system, row);
}

standin::GatewayAccount configuredGatewayAccount()
{
    return standin::GatewayAccount{QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), 100000};
}

} // namespace muhe::test
