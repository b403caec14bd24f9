#include "platform/httptransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace muhe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kAllowedProtocols = "http,https";
// How long one wait for network activity may last before the deadline is known.
constexpr int kIdleWaitMs = 1000;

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
struct MultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink {
    QByteArray body;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* target) noexcept
{
    auto* sink = static_cast<BodySink*>(target);
    const size_t bytes = size * count;
    if (static_cast<qint64>(bytes) > sink->maxBytes - sink->body.size()) {
        sink->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        sink->body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    } catch (...) {
        return CURL_WRITEFUNC_ERROR;
    }
}

HttpResult failed(const QString& error)
{
    HttpResult result;
    result.error = error;
    return result;
}

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("answer larger than %1 bytes refused").arg(maxBytes);
}

// Runs the transfer on a multi handle of its own, so that the answer's time limit can start
// when the request goes out rather than when connecting starts.
std::optional<CURLcode> runWithDeadline(CURL* easy, std::chrono::milliseconds responseTimeout, bool* timedOut,
                                        QString* error)
{
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi) {
        *error = QStringLiteral("curl_multi_init failed");
        return std::nullopt;
    }
    if (const CURLMcode added = curl_multi_add_handle(multi.get(), easy); added != CURLM_OK) {
        *error = QString::fromUtf8(curl_multi_strerror(added));
        return std::nullopt;
    }
    const Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> deadline;
    std::optional<CURLcode> outcome;
    while (true) {
        int running = 0;
        if (const CURLMcode performed = curl_multi_perform(multi.get(), &running); performed != CURLM_OK) {
            *error = QString::fromUtf8(curl_multi_strerror(performed));
            break;
        }
        if (!deadline) {
            curl_off_t requestAfterUs = 0;
            if (curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &requestAfterUs) == CURLE_OK && requestAfterUs > 0)
                deadline = started + std::chrono::microseconds(requestAfterUs) + responseTimeout;
        }
        // An answer taken in after the deadline is late, however little.
        if (deadline && Clock::now() > *deadline) {
            *timedOut = true;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    outcome = message->data.result;
            }
            if (!outcome)
                *error = QStringLiteral("the transfer ended without a result");
            break;
        }
        int waitMs = kIdleWaitMs;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, kIdleWaitMs));
        }
        if (const CURLMcode polled = curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr); polled != CURLM_OK) {
            *error = QString::fromUtf8(curl_multi_strerror(polled));
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return outcome;
}

} // namespace

HttpResult performHttpRequest(const HttpRequest& request, const HttpLimits& limits)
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

        BodySink sink;
        sink.maxBytes = limits.maxBodyBytes;
        char errorText[CURL_ERROR_SIZE] = {};
        const QByteArray address = request.url.toUtf8();
        CURL* h = handle.get();
        // The restrictions come first: a handle that cannot take them is not used at all.
        if (curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes)) != CURLE_OK)
            return failed(QStringLiteral("libcurl refused the protocol or size restriction"));
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_URL, address.constData());
        if (request.post) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.postBody.constData());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody.size()));
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (!request.userAgent.isEmpty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.constData());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies live for this request only
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);   // several threads call at once
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        // The outer bound for everything, redirects included; the answer's own limit is kept
        // by the loop in runWithDeadline.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>((limits.connectTimeout + limits.responseTimeout).count()));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

        bool timedOut = false;
        QString error;
        const std::optional<CURLcode> outcome = runWithDeadline(h, limits.responseTimeout, &timedOut, &error);
        if (timedOut)
            return failed(
                QStringLiteral("no complete answer within %1 ms of the request").arg(limits.responseTimeout.count()));
        if (!outcome)
            return failed(error);
        if (sink.tooLarge || *outcome == CURLE_FILESIZE_EXCEEDED)
            return failed(tooLargeText(limits.maxBodyBytes));
        if (*outcome != CURLE_OK)
            return failed(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(*outcome)));
        HttpResult result;
        result.completed = true;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.httpStatus);
        result.body = std::move(sink.body);
        return result;
    } catch (const std::exception& error) {
        return failed(QString::fromUtf8(error.what()));
    }
}

} // namespace muhe
