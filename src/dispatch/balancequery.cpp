/*
 * Makes one balance call to the gateway while the wait overlay is up, then shows a notice.
 * Incomplete settings end it before the overlay appears, with a notice asking for them.
 */
#include "dispatch/balancequery.h"

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/serviceui.h"

namespace muhe {

void queryBalance(AppContext& context, GatewayClient& client, ServiceUi& ui)
{
    if (!publishedGatewaySettings(context).complete()) {
        ui.showNotice(QStringLiteral("请配置短信网关！"));
        return;
    }
    ui.showWaitLoading(QStringLiteral("正在查询余额，请稍候......"));
    client.CallGateway(GatewayAction::Balance, QString(), QString(), -1);
    ui.hideWaitLoading();
    ui.showNotice(QStringLiteral("查询成功！请在底部状态栏中查看【剩余条数】！"));
}

} // namespace muhe
