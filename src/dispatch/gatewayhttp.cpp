#include "dispatch/gatewayhttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace muhe {

namespace {

constexpr auto kUserAgent = "MuheSmsAssistant/1.4";

// The gateway expects exactly these; Accept-Encoding goes in as a plain header because curl's
// own option would announce real compressions and decode them.
constexpr const char* kHeaders[] = {
    "Accept: application/json;",
    "Accept-Charset: UTF-8",
    "Accept-Encoding: UTF-8",
    "Accept-Language: zh-CN",
    "Content-Type: application/json;UTF-8;",
    "Expect:",
};

// Redirects followed before giving up.
constexpr long kMaxRedirects = 15;

CURLcode initialiseCurl()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t collect(char* data, size_t size, size_t count, void* target) noexcept
{
    const size_t bytes = size * count;
    try {
        static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(bytes));
        return bytes;
    } catch (...) {
        return 0; // makes curl fail the transfer with a write error
    }
}

GatewayExchange failed(const QString& error)
{
    GatewayExchange exchange;
    exchange.error = error;
    return exchange;
}

} // namespace

GatewayExchange postGatewayRequest(const QString& url, const QByteArray& body, std::chrono::milliseconds connectTimeout,
                                   std::chrono::milliseconds responseTimeout)
{
    try {
        if (const CURLcode init = initialiseCurl(); init != CURLE_OK)
            return failed(QString::fromUtf8(curl_easy_strerror(init)));
        std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
        if (!handle)
            return failed(QStringLiteral("curl_easy_init failed"));

        std::unique_ptr<curl_slist, ListCleanup> headers;
        for (const char* header : kHeaders) {
            // On failure curl leaves the list as it was, still owned by `headers`.
            curl_slist* head = curl_slist_append(headers.get(), header);
            if (!head)
                return failed(QStringLiteral("curl_slist_append failed"));
            if (!headers)
                headers.reset(head);
        }

        QByteArray answer;
        char errorText[CURL_ERROR_SIZE] = {};
        const QByteArray address = url.toUtf8();
        CURL* h = handle.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_URL, address.constData());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies live for this call only
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);   // several threads call at once
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
        // curl has no separate limit for the answer, so the whole transfer gets the connect time
        // plus the answer time: an answer is never cut before its own limit, and a call never
        // blocks its thread longer than both together, also when the gateway trickles bytes.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>((connectTimeout + responseTimeout).count()));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);

        const CURLcode result = curl_easy_perform(h);
        if (result != CURLE_OK)
            return failed(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result)));
        GatewayExchange exchange;
        exchange.answered = true;
        exchange.body = std::move(answer);
        return exchange;
    } catch (const std::exception& error) {
        return failed(QString::fromUtf8(error.what()));
    }
}

} // namespace muhe
