#include "platform/httptransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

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

    // A POST body on a kept connection, handed to libcurl as it asks for it.
    const QByteArray* body = nullptr;
    qsizetype bodyOffset = 0;
    bool bodyHandedOut = false; // in this attempt
    bool answered = false;      // an answer header arrived in this attempt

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

// Before every attempt of the request: the first, one after a redirect, and one that libcurl
// makes on a fresh connection when a kept one turns out to be closed.
int beforeRequest(void* data, char*, char*, int, int) noexcept
{
    auto* transfer = static_cast<Transfer*>(data);
    // libcurl retries when a reused connection ends without a byte of answer, also when the body
    // had gone out on it; the server may have taken that request, so it is not sent again.
    if (transfer->bodyHandedOut && !transfer->answered) {
        transfer->failure = QStringLiteral("the kept connection ended after the request went out unanswered");
        return CURL_PREREQFUNC_ABORT;
    }
    transfer->bodyOffset = 0;
    transfer->bodyHandedOut = false;
    transfer->answered = false;
    transfer->sentAt = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t sendBody(char* buffer, size_t size, size_t count, void* data) noexcept
{
    auto* transfer = static_cast<Transfer*>(data);
    const size_t left = static_cast<size_t>(transfer->body->size() - transfer->bodyOffset);
    const size_t bytes = std::min(size * count, left);
    std::memcpy(buffer, transfer->body->constData() + transfer->bodyOffset, bytes);
    transfer->bodyOffset += static_cast<qsizetype>(bytes);
    transfer->bodyHandedOut = transfer->bodyHandedOut || bytes > 0;
    return bytes;
}

// Asked to send the body again from its start (a redirect that keeps the POST); whether that is
// allowed is decided in beforeRequest.
int rewindBody(void* data, curl_off_t offset, int origin) noexcept
{
    if (origin != SEEK_SET || offset != 0)
        return CURL_SEEKFUNC_CANTSEEK;
    static_cast<Transfer*>(data)->bodyOffset = 0;
    return CURL_SEEKFUNC_OK;
}

size_t onHeader(char*, size_t size, size_t count, void* data) noexcept
{
    static_cast<Transfer*>(data)->answered = true;
    return size * count;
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

// Resets a kept handle after a call. The cookie engine goes first: libcurl's reset forgets the
// list of cookie files that CURLOPT_COOKIEFILE began without freeing it (a leak on every call of a
// kept handle), while clearing the option frees the list and this call's cookies.
void forgetCall(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(handle);
}

HttpResult failed(const QString& error)
{
    HttpResult result;
    result.error = error;
    return result;
}

} // namespace

// What is kept from one request to the next: the easy handle, so that its transfer state, its
// multi handle and its name cache are built once, and the last header list. A thread keeps one for
// its requests on connections of their own, closed after each (see below); an HttpConnection keeps
// one whose cache holds its connection.
struct HttpConnection::Kept {
    std::unique_ptr<CURL, EasyCleanup> handle;
    QList<QByteArray> headerLines;
    std::unique_ptr<curl_slist, ListCleanup> headers;

    // The thread's handle, or null when none can be made.
    CURL* get()
    {
        if (!handle)
            handle.reset(curl_easy_init());
        return handle.get();
    }
    // The list for `lines`, built again only when they differ from the last ones. Null for none;
    // throws when curl cannot build it.
    curl_slist* headerList(const QList<QByteArray>& lines)
    {
        if (headers && lines == headerLines)
            return headers.get();
        headers.reset();
        headerLines.clear();
        for (const QByteArray& line : lines) {
            // On failure curl leaves the list as it was, still owned by `headers`.
            curl_slist* head = curl_slist_append(headers.get(), line.constData());
            if (!head)
                throw std::runtime_error("curl_slist_append failed");
            if (!headers)
                headers.reset(head);
        }
        headerLines = lines;
        return headers.get();
    }
};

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
        if (const CURLcode init = initialiseCurl(); init != CURLE_OK)
            return failed(QString::fromUtf8(curl_easy_strerror(init)));
        thread_local HttpConnection::Kept threadsOwn;
        HttpConnection::Kept& kept = connection ? connection->kept() : threadsOwn;
        CURL* h = kept.get();
        if (!h)
            return failed(QStringLiteral("curl_easy_init failed"));
        // Whatever happens, the kept handle points into nothing of this call afterwards.
        const std::unique_ptr<CURL, void (*)(CURL*)> clearOptions(h, &forgetCall);
        curl_slist* headers = kept.headerList(request.headers);

        const HttpLimits& limits = request.limits;
        Transfer transfer;
        transfer.handle = h;
        transfer.sink = &sink;
        transfer.keepGoing = &keepGoing;
        transfer.answerTimeout = limits.answerTimeout;
        transfer.maxBodyBytes = limits.maxBodyBytes;

        char errorText[CURL_ERROR_SIZE] = {};
        const QByteArray address = request.url.toUtf8();
        // An address that starts out protected must not be led to an unprotected one.
        const bool secure = request.url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_URL, address.constData());
        if (request.post && connection) {
            // Handed out by sendBody, so that beforeRequest knows whether any of it went out.
            transfer.body = &request.postBody;
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &sendBody);
            curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &rewindBody);
            curl_easy_setopt(h, CURLOPT_SEEKDATA, &transfer);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody.size()));
        } else if (request.post) {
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
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        if (!request.userAgent.isEmpty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.constData());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies in memory, for this call only (forgetCall)
        if (connection) {
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        } else {
            // A new connection for every call, closed after it: the thread's handle keeps none alive.
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        }
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // several threads call at once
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
