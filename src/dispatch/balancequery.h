#pragma once

namespace muhe {

class AppContext;
class GatewayClient;
class ServiceUi;

// The 查询余额 menu command, run on a thread of its own: with the gateway settings complete, one
// balance call under the wait overlay (up to the gateway's connect and answer time-outs), then a
// notice pointing at the status bar, which shows the outcome either way.
void queryBalance(AppContext& context, GatewayClient& client, ServiceUi& ui);

} // namespace muhe
