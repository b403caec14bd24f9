#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace muhe {

// One HTTP request of the program (gateway call, update check or download).
struct HttpRequest {
    QString url;
    QByteArray postBody; // sent with POST when `post`, else the request is a GET
    bool post = false;
    QList<QByteArray> headers; // "Name: value"
    QByteArray userAgent;
};

// What the outside may take of the program: time and memory.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{3000};
    // Counted from the moment the request goes out; an answer that is not complete by then is
    // no answer. The whole exchange never takes longer than connectTimeout + responseTimeout.
    std::chrono::milliseconds responseTimeout{10000};
    qint64 maxBodyBytes = 1024 * 1024; // a longer answer is refused, not cut
    long maxRedirects = 15;
};

struct HttpResult {
    bool completed = false; // a whole answer arrived, whatever its HTTP status
    long httpStatus = 0;
    QByteArray body;
    QString error; // why not, when not completed
};

// Performs the request with a fresh libcurl handle. Only http and https are spoken, for the
// address and for every redirect (a file:// address or a redirect to ftp fails), redirects are
// followed up to the limit, cookies live for this request only, and the limits above hold.
// Never raises; may run on several threads at once.
HttpResult performHttpRequest(const HttpRequest& request, const HttpLimits& limits);

} // namespace muhe
