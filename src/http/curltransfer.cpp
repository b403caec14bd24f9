#include "http/curltransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace muhe::detail {

namespace {

constexpr long kMaxRedirects = 15;

// Before every attempt of the request: the first, one after a redirect, and one that libcurl
// makes on a fresh connection when a kept one turns out to be closed.
int beforeRequest(void* data, char*, char*, int, int) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(data);
    // libcurl retries when a reused connection ends without a byte of answer, also when the body
    // had gone out on it; the server may have taken that request, so it is not sent again.
    if (transfer->bodyHandedOut && !transfer->answered) {
        transfer->failure = QStringLiteral("请求发出后连接已断开，未收到应答");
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
    auto* transfer = static_cast<CurlTransfer*>(data);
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
    static_cast<CurlTransfer*>(data)->bodyOffset = 0;
    return CURL_SEEKFUNC_OK;
}

size_t onHeader(char*, size_t size, size_t count, void* data) noexcept
{
    static_cast<CurlTransfer*>(data)->answered = true;
    return size * count;
}

size_t receive(char* data, size_t size, size_t count, void* target) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(target);
    const size_t bytes = size * count;
    try {
        transfer->received += static_cast<qint64>(bytes);
        if (transfer->received > transfer->maxBodyBytes) {
            transfer->failure = QStringLiteral("应答超过 %1 字节").arg(transfer->maxBodyBytes);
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
        transfer->failure = QStringLiteral("接收应答时发生意外错误");
        return 0;
    }
}

int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto* transfer = static_cast<CurlTransfer*>(data);
    try {
        return transfer->answerTooLate() || transfer->callerStops() ? 1 : 0;
    } catch (...) {
        transfer->failure = QStringLiteral("等待应答时发生意外错误");
        return 1;
    }
}

} // namespace

CURLcode initialiseCurl()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

CURL* KeptHandle::get()
{
    if (!handle)
        handle.reset(curl_easy_init());
    return handle.get();
}

curl_slist* KeptHandle::headerList(const QList<QByteArray>& lines)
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

bool CurlTransfer::answerTooLate()
{
    if (!sentAt || std::chrono::steady_clock::now() - *sentAt <= answerTimeout)
        return false;
    failure = QStringLiteral("%1 毫秒内未收到完整应答").arg(answerTimeout.count());
    return true;
}

bool CurlTransfer::callerStops()
{
    if (!keepGoing || keepGoing())
        return false;
    stopped = true;
    return true;
}

void configureTransfer(CURL* h, const HttpRequest& request, const QByteArray& address, CurlTransfer& transfer,
                       curl_slist* headers, bool keptConnection)
{
    const HttpLimits& limits = request.limits;
    transfer.handle = h;
    transfer.answerTimeout = limits.answerTimeout;
    transfer.maxBodyBytes = limits.maxBodyBytes;

    // An address that starts out protected must not be led to an unprotected one.
    const bool secure = request.url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    if (request.post && keptConnection) {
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
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies in memory, for this transfer only (forgetTransfer)
    if (keptConnection) {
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
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>((limits.connectTimeout + limits.answerTimeout).count()));
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &beforeRequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

HttpResult transferResult(CURL* handle, CURLcode code, const CurlTransfer& transfer)
{
    if (transfer.stopped) {
        HttpResult result;
        result.outcome = HttpResult::Outcome::Stopped;
        return result;
    }
    if (!transfer.failure.isEmpty())
        return failedResult(transfer.failure);
    if (code == CURLE_FILESIZE_EXCEEDED)
        return failedResult(QStringLiteral("应答超过 %1 字节").arg(transfer.maxBodyBytes));
    if (code != CURLE_OK)
        return failedResult(QString::fromUtf8(transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code)));
    HttpResult result;
    result.outcome = HttpResult::Outcome::Answered;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

HttpResult failedResult(const QString& error)
{
    HttpResult result;
    result.error = error;
    return result;
}

// The cookie engine goes first: libcurl's reset forgets the list of cookie files that
// CURLOPT_COOKIEFILE began without freeing it (a leak on every transfer of a kept handle), while
// clearing the option frees the list and the transfer's cookies.
void forgetTransfer(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(handle);
}

} // namespace muhe::detail
