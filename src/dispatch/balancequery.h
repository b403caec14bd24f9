#pragma once

namespace muhe {

class AppContext;
class GatewayClient;
class ServiceUi;

// The 查询余额 menu command: with the gateway settings complete, one balance call on the calling
// thread, then a notice pointing at the status bar, which shows the outcome either way.
void queryBalance(AppContext& context, GatewayClient& client, ServiceUi& ui);

} // namespace muhe
