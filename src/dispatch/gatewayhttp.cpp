#include "dispatch/gatewayhttp.h"

#include "platform/httptransfer.h"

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

} // namespace

HttpResult postGatewayRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                              std::chrono::milliseconds responseTimeout)
{
    HttpRequest request;
    request.url = url;
    request.post = true;
    request.postBody = body;
    request.headers = kHeaders;
    request.userAgent = "MuheSmsAssistant/1.4";
    HttpLimits limits;
    limits.connectTimeout = connectTimeout;
    limits.responseTimeout = responseTimeout;
    return performHttpRequest(request, limits);
}

} // namespace muhe
