/*
 * Reads the stored login, tests it and only then publishes it, so a failed step leaves the
 * context's login and the registry's definitions as they were.
 */
#include "data/erp/storedlogin.h"

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/erp/erplogintest.h"

#include <optional>

namespace muhe {

QString connectStoredLogin(ConnectionRegistry& registry, AppContext& context, LoginRefusal* refusal)
{
    // Reset before the early returns, so a failure to read the login does not leave an older
    // refusal in the caller's variable.
    if (refusal)
        *refusal = LoginRefusal::None;
    std::optional<ErpLogin> login;
    try {
        login = DbConfigStore(registry, context.LocalCfgDefName).readErpLogin();
    } catch (const DatabaseError& error) {
        return QStringLiteral("连接数据库失败！详细信息：") + error.message();
    }
    if (!login)
        return QStringLiteral("连接数据库失败！");
    const QString outcome = testErpLogin(*login, context.ErpLoginTimeout, ErpEncryption::of(context), context.AppDir,
                                         context.ServerAliases, refusal);
    if (!outcome.isEmpty())
        return outcome;
    publishErpLogin(context, *login);
    registry.RegisterConnectionDefs();
    return QString();
}

} // namespace muhe
