#include "dispatch/gatewayhttp.h"

#include "http/httptransfer.h"

namespace muhe {

namespace {

// The gateway expects exactly these; Accept-Encoding goes in as a plain header because curl's
// own option would announce real compressions and decode them.
const QList<QByteArray> kHeaders = {
    "Accept: application/json;",
    "Accept-Charset: UTF-8",
    "Accept-Encoding: UTF-8",
    "Accept-Language: zh-CN",
    "Content-Type: application/json;UTF-8;",
    "Expect:",
};

// Far above any gateway answer; a bigger one is not read into memory.
constexpr qint64 kMaxAnswerBytes = 1 << 20;

} // namespace

HttpRequest gatewayHttpRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                               std::chrono::milliseconds responseTimeout)
{
    HttpRequest request;
    request.url = url;
    request.post = true;
    request.postBody = body;
    request.headers = kHeaders;
    request.userAgent = kProgramUserAgent;
    request.limits.connectTimeout = connectTimeout;
    request.limits.answerTimeout = responseTimeout;
    request.limits.maxBodyBytes = kMaxAnswerBytes;
    return request;
}

GatewayExchange gatewayExchangeOf(const HttpResult& result, QByteArray body)
{
    GatewayExchange exchange;
    exchange.answered = result.outcome == HttpResult::Outcome::Answered;
    if (exchange.answered)
        exchange.body = std::move(body);
    else
        exchange.error = result.error;
    return exchange;
}

GatewayExchange postGatewayRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds responseTimeout, HttpConnection* connection)
{
    QByteArray answer;
    const HttpResult result = performHttpRequest(gatewayHttpRequest(url, body, connectTimeout, responseTimeout),
                                                 collectBody(answer), {}, connection);
    return gatewayExchangeOf(result, std::move(answer));
}

} // namespace muhe
