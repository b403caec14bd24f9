/*
 * Sends one test message with the stored gateway account and prints the verdict. The settings are
 * read from the local configuration database, published into the context and then used by the
 * gateway exchange. Every failure on the way prints a line to `out` and returns kExitFailed, so
 * nothing is sent without complete settings.
 */
#include "headless/sendtest.h"

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/datamodule.h"
#include "data/connections/secretredaction.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/gatewayexchange.h"
#include "headless/headlessservice.h"
#include "headless/printedline.h"

#include <QFile>

namespace muhe {

int runSendTest(AppContext& context, const QString& mobile, const QString& text, std::FILE* out)
{
    if (!QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.db"))) {
        printLine(out, QStringLiteral("失败 短信助理数据库配置文件丢失！（%1）").arg(context.AppDir));
        return kExitFailed;
    }
    GatewaySettings settings;
    {
        // The inner scope ends the DataModule before the gateway is contacted; only `settings` is
        // carried out of it.
        DataModule dataModule(context);
        if (const QString error = dataModule.create(); !error.isEmpty()) {
            printLine(out, QStringLiteral("失败 ") + error);
            return kExitFailed;
        }
        ConnectionRegistry& registry = dataModule.registry();
        try {
            settings = DbConfigStore(registry, context.LocalCfgDefName).readGatewaySettings();
        } catch (const DatabaseError& error) {
            printLine(out, QStringLiteral("失败 读取短信网关账号：") + error.message());
            return kExitFailed;
        }
        // This thread's connections are closed before the registry itself.
        registry.closeThreadConnections();
        registry.close();
    }
    if (!settings.complete()) {
        printLine(out, QStringLiteral("失败 请配置短信网关！"));
        return kExitFailed;
    }
    // Has to come before the exchange, which is handed the context and not the settings.
    publishGatewaySettings(context, settings);
    const GatewayVerdict verdict = exchangeWithGateway(context, GatewayAction::Send, mobile, text,
                                                       GatewayClient::kConnectTimeout, GatewayClient::kResponseTimeout);
    const QString to = QStringLiteral("%1（账号 %2）").arg(mobile, settings.account);
    if (verdict.outcome == GatewayVerdict::Outcome::Success) {
        printLine(out, QStringLiteral("成功 短信网关已接受发往 %1的短信：状态 %2，剩余 %3 条")
                           .arg(to, verdict.stateText, verdict.countText));
        return kExitDone;
    }
    QString answer = verdict.remark;
    // The problem text may quote the request, so the password is taken out before it is printed.
    if (!verdict.problem.isEmpty())
        answer += QStringLiteral("（") + withoutSecret(verdict.problem, settings.password) + QStringLiteral("）");
    // arg() with several strings fills all places in one pass, so a "%2" inside the number or the
    // answer is printed as it stands.
    printLine(out, QStringLiteral("失败 短信网关未接受发往 %1的短信：%2").arg(to, answer));
    return kExitFailed;
}

} // namespace muhe
