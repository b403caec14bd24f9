#include "data/storedlogin.h"

#include "app/appcontext.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"
#include "data/dbconfigstore.h"
#include "data/erplogintest.h"
#include "data/localconfig.h"
#include "platform/singleinstance.h"

#include <QFile>

#include <optional>

namespace muhe {

QString startupRefusal(const AppContext& context, SingleInstance& titleLock, SingleInstance& folderLock)
{
    const bool several = readMoreSoft(context.AppDir) != 0;
    if (!several && !titleLock.tryAcquire())
        return QStringLiteral("软件已启动，不能重复启动！");
    if (!QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.mdb")) &&
        !QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.db")))
        return QStringLiteral("短信助理数据库配置文件丢失！");
    // The title's lock lives in this user's own folder, which a service with a /tmp of its own
    // or another user does not see: the folder's own lock finds them. A folder that cannot take
    // a lock (read-only) cannot take logs or a ledger either; that is said where they fail.
    if (!several && !folderLock.tryAcquire() && folderLock.heldByAnother())
        return QStringLiteral("软件已启动，不能重复启动！");
    return QString();
}

QString appFolderLockName()
{
    return QStringLiteral("muhe-sms");
}

QString connectStoredLogin(ConnectionRegistry& registry, AppContext& context, LoginRefusal* refusal)
{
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
