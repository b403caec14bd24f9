#include "platform/httptransfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace muhe {

namespace {

constexpr long kMaxRedirects = 15;

using SteadyTime = std::chrono::steady_clock::time_point;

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

// What the callbacks share during one transfer. A callback that ends the transfer leaves the
// reason here, because curl only reports that a callback refused.
struct Transfer {
    CURL* handle = nullptr;
    const HttpBodySink* sink = nullptr;
    const HttpKeepGoing* keepGoing = nullptr;
    std::chrono::milliseconds answerTimeout{0};
    qint64 maxBodyBytes = 0;

    std::optional<SteadyTime> sentAt;
    qint64 received = 0;
    bool stopped = false;
    QString failure;

    bool answerTooLate()
    {
        if (!sentAt || std::chrono::steady_clock::now() - *sentAt <= answerTimeout)
            return false;
        failure = QStringLiteral("no complete answer within %1 ms").arg(answerTimeout.count());
        return true;
    }
    bool callerStops()
    {
        if (!*keepGoing || (*keepGoing)())
            return false;
        stopped = true;
        return true;
    }
};

int beforeRequest(void* data, char*, char*, int, int) noexcept
{
    static_cast<Transfer*>(data)->sentAt = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t receive(char* data, size_t size, size_t count, void* target) noexcept
{
    auto* transfer = static_cast<Transfer*>(target);
    const size_t bytes = size * count;
    try {
        transfer->received += static_cast<qint64>(bytes);
        if (transfer->received > transfer->maxBodyBytes) {
            transfer->failure = QStringLiteral("answer larger than %1 bytes").arg(transfer->maxBodyBytes);
            return 0;
        }
        if (transfer->answerTooLate() || transfer->callerStops())
            return 0;
        curl_off_t total = -1;
        if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK)
            total = -1;
        if (!(*transfer->sink)(data, static_cast<qsizetype>(bytes), static_cast<qint64>(total))) {
            transfer->stopped = true;
            return 0;
        }
        return bytes;
    } catch (const std::exception& error) {
        transfer->failure = QString::fromUtf8(error.what());
        return 0;
    } catch (...) {
        transfer->failure = QStringLiteral("unexpected error while receiving");
        return 0;
    }
}

int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto* transfer = static_cast<Transfer*>(data);
    try {
        return transfer->answerTooLate() || transfer->callerStops() ? 1 : 0;
    } catch (...) {
        transfer->failure = QStringLiteral("unexpected error while waiting");
        return 1;
    }
}

HttpResult failed(const QString& error)
{
    HttpResult result;
    result.error = error;
    return result;
}

} // namespace

HttpBodySink collectBody(QByteArray& body)
{
    return [&body](const char* data, qsizetype size, qint64) {
        body.append(data, size);
        return true;
    };
}

HttpResult performHttpRequest(const HttpRequest& request, const HttpBodySink& sink, const HttpKeepGoing& keepGoing)
{
    try {
        if (const CURLcode init = initialiseCurl(); init != CURLE_OK)
            return failed(QString::fromUtf8(curl_easy_strerror(init)));
        std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
        if (!handle)
            return failed(QStringLiteral("curl_easy_init failed"));

        std::unique_ptr<curl_slist, ListCleanup> headers;
        for (const QByteArray& header : request.headers) {
            // On failure curl leaves the list as it was, still owned by `headers`.
            curl_slist* head = curl_slist_append(headers.get(), header.constData());
            if (!head)
                return failed(QStringLiteral("curl_slist_append failed"));
            if (!headers)
                headers.reset(head);
        }

        const HttpLimits& limits = request.limits;
        Transfer transfer;
        transfer.handle = handle.get();
        transfer.sink = &sink;
        transfer.keepGoing = &keepGoing;
        transfer.answerTimeout = limits.answerTimeout;
        transfer.maxBodyBytes = limits.maxBodyBytes;

        char errorText[CURL_ERROR_SIZE] = {};
        const QByteArray address = request.url.toUtf8();
        // An address that starts out protected must not be led to an unprotected one.
        const bool secure = request.url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
        CURL* h = handle.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_URL, address.constData());
        if (request.post) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.postBody.constData());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody.size()));
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (headers)
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (!request.userAgent.isEmpty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.constData());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies live for this call only
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);   // several threads call at once
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>((limits.connectTimeout + limits.answerTimeout).count()));
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &beforeRequest);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &receive);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

        const CURLcode code = curl_easy_perform(h);
        if (transfer.stopped) {
            HttpResult result;
            result.outcome = HttpResult::Outcome::Stopped;
            return result;
        }
        if (!transfer.failure.isEmpty())
            return failed(transfer.failure);
        if (code == CURLE_FILESIZE_EXCEEDED)
            return failed(QStringLiteral("answer larger than %1 bytes").arg(limits.maxBodyBytes));
        if (code != CURLE_OK)
            return failed(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)));
        HttpResult result;
        result.outcome = HttpResult::Outcome::Answered;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
        return result;
    } catch (const std::exception& error) {
        return failed(QString::fromUtf8(error.what()));
    }
}

} // namespace muhe
