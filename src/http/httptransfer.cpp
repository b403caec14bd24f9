#include "http/httptransfer.h"

#include "http/curltransfer.h"

#include <memory>

namespace muhe {

// What an HttpConnection keeps: an easy handle whose cache holds its connection. A thread keeps
// one too, for its requests on connections of their own, closed after each.
struct HttpConnection::Kept : detail::KeptHandle {};

HttpConnection::HttpConnection()
    : m_kept(std::make_unique<Kept>())
{}

HttpConnection::~HttpConnection() = default;

HttpBodySink collectBody(QByteArray& body)
{
    return [&body](const char* data, qsizetype size, qint64) {
        body.append(data, size);
        return true;
    };
}

HttpResult performHttpRequest(const HttpRequest& request, const HttpBodySink& sink, const HttpKeepGoing& keepGoing,
                              HttpConnection* connection)
{
    try {
        if (const CURLcode init = detail::initialiseCurl(); init != CURLE_OK)
            return detail::failedResult(QString::fromUtf8(curl_easy_strerror(init)));
        thread_local HttpConnection::Kept threadsOwn;
        HttpConnection::Kept& kept = connection ? connection->kept() : threadsOwn;
        CURL* h = kept.get();
        if (!h)
            return detail::failedResult(QStringLiteral("无法创建 HTTP 请求：curl_easy_init"));
        // Whatever happens, the kept handle points into nothing of this call afterwards.
        const std::unique_ptr<CURL, void (*)(CURL*)> clearOptions(h, &detail::forgetTransfer);
        curl_slist* headers = kept.headerList(request.headers);

        detail::CurlTransfer transfer;
        transfer.sink = &sink;
        transfer.keepGoing = keepGoing;
        const QByteArray address = request.url.toUtf8();
        detail::configureTransfer(h, request, address, transfer, headers, connection != nullptr);
        return detail::transferResult(h, curl_easy_perform(h), transfer);
    } catch (const std::exception& error) {
        return detail::failedResult(QString::fromUtf8(error.what()));
    }
}

} // namespace muhe
