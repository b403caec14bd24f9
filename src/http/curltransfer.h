#pragma once

#include "http/httptransfer.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>

// What the single request and the request window share of libcurl: one transfer's options,
// callbacks and result. Included by the platform's HTTP code only.
namespace muhe::detail {

CURLcode initialiseCurl();

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// An easy handle kept from one request to the next, so that its transfer state and name cache
// are built once (and, on a connection kept for a run, its connection), with the last header list.
struct KeptHandle {
    std::unique_ptr<CURL, EasyCleanup> handle;
    QList<QByteArray> headerLines;
    std::unique_ptr<curl_slist, ListCleanup> headers;

    // The handle, or null when none can be made.
    CURL* get();
    // The list for `lines`, built again only when they differ from the last ones. Null for none;
    // throws when curl cannot build it.
    curl_slist* headerList(const QList<QByteArray>& lines);
};

// What the callbacks share during one transfer. A callback that ends the transfer leaves the
// reason here, because curl only reports that a callback refused.
struct CurlTransfer {
    CURL* handle = nullptr;
    const HttpBodySink* sink = nullptr;
    HttpKeepGoing keepGoing;
    std::chrono::milliseconds answerTimeout{0};
    qint64 maxBodyBytes = 0;

    std::optional<std::chrono::steady_clock::time_point> sentAt;
    qint64 received = 0;
    bool stopped = false;
    QString failure;

    // A POST body on a kept connection, handed to libcurl as it asks for it.
    const QByteArray* body = nullptr;
    qsizetype bodyOffset = 0;
    bool bodyHandedOut = false; // in this attempt
    bool answered = false;      // an answer header arrived in this attempt
    char errorText[CURL_ERROR_SIZE] = {};

    bool answerTooLate();
    bool callerStops();
};

// Sets every option of one transfer of `request` on `handle`, pointing into `transfer`, `request`
// and `address` (the URL as UTF-8), which must outlive it. `keptConnection`: the connection stays
// for the next request, and a POST body goes out through the transfer so that a body that left is
// never sent again on a fresh connection; otherwise the connection is the transfer's alone.
void configureTransfer(CURL* handle, const HttpRequest& request, const QByteArray& address, CurlTransfer& transfer,
                       curl_slist* headers, bool keptConnection);

// What came of a transfer that libcurl ended with `code`.
HttpResult transferResult(CURL* handle, CURLcode code, const CurlTransfer& transfer);

HttpResult failedResult(const QString& error);

// Resets a kept handle after a transfer, so that it points into nothing of it.
void forgetTransfer(CURL* handle);

} // namespace muhe::detail
