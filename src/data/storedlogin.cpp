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

QString startupRefusal(const AppContext& context, SingleInstance& instance)
{
    if (readMoreSoft(context.AppDir) == 0 && !instance.tryAcquire())
        return QStringLiteral("软件已启动，不能重复启动！");
    if (!QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.mdb")) &&
        !QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.db")))
        return QStringLiteral("短信助理数据库配置文件丢失！");
    return QString();
}

QString connectStoredLogin(ConnectionRegistry& registry, AppContext& context)
{
    std::optional<ErpLogin> login;
    try {
        login = DbConfigStore(registry, context.LocalCfgDefName).readErpLogin();
    } catch (const DatabaseError& error) {
        return QStringLiteral("连接数据库失败！详细信息：") + error.message();
    }
    if (!login)
        return QStringLiteral("连接数据库失败！");
    const QString outcome = testErpLogin(*login, context.ErpLoginTimeout, ErpEncryption::of(context), context.AppDir,
                                         context.ServerAliases);
    if (!outcome.isEmpty())
        return outcome;
    publishErpLogin(context, *login);
    registry.RegisterConnectionDefs();
    return QString();
}

} // namespace muhe
