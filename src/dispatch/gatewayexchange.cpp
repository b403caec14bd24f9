#include "dispatch/gatewayexchange.h"

#include "app/appcontext.h"
#include "dispatch/gatewayhttp.h"
#include "dispatch/gatewayprotocol.h"

#include <exception>

namespace muhe {

GatewayVerdict exchangeWithGateway(const AppContext& context, GatewayAction action, const QString& mobile,
                                   const QString& content, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds responseTimeout, HttpConnection* connection)
{
    GatewayExchange exchange;
    try {
        exchange = postGatewayRequest(context.GatewayUrl, gatewayRequestBodyOf(context, action, mobile, content),
                                      connectTimeout, responseTimeout, connection);
    } catch (const std::exception& error) {
        exchange = GatewayExchange{false, QByteArray(), QString::fromUtf8(error.what())};
    }

    return verdictOf(action, exchange);
}

QByteArray gatewayRequestBodyOf(const AppContext& context, GatewayAction action, const QString& mobile,
                                const QString& content)
{
    return gatewayRequestBody(action, context.GwAccount.get(), context.GwPassword.get(), mobile, content,
                              context.GwAccessCode.get());
}

GatewayVerdict verdictOf(GatewayAction action, const GatewayExchange& exchange)
{
    if (!exchange.answered) {
        GatewayVerdict verdict = noAnswerVerdict();
        verdict.problem = QStringLiteral("短信网关无应答：") + exchange.error;
        return verdict;
    }
    try {
        return interpretGatewayAnswer(action, exchange.body);
    } catch (const std::exception& error) {
        return malformedVerdict(QStringLiteral("短信网关应答处理失败：") + QString::fromUtf8(error.what()));
    }
}

} // namespace muhe
