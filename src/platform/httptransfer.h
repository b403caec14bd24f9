#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace muhe {

// Bounds of one request. The answer time counts from the moment a request goes out (each redirect's
// request starts it anew), so a slow connect does not eat into it; the whole call never takes
// longer than the connect plus the answer time.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds answerTimeout{10000};
    qint64 maxBodyBytes = 1 << 20;
};

// How the program names itself to the gateway and the update site.
inline constexpr auto kProgramUserAgent = "MuheSmsAssistant/1.4";

struct HttpRequest {
    QString url;
    bool post = false; // a POST of `postBody`, else a GET
    QByteArray postBody;
    QList<QByteArray> headers; // "Name: value", sent as given
    QByteArray userAgent;      // empty: no User-Agent header, as libcurl does by default
    HttpLimits limits;
};

struct HttpResult {
    enum class Outcome {
        Answered, // a whole answer arrived, whatever its status
        Stopped,  // the caller stopped the transfer
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    long status = 0; // HTTP status of the final answer when answered
    QString error;   // why it failed
};

// Takes the body as it arrives; `total` is the announced length or -1. False stops the transfer.
using HttpBodySink = std::function<bool(const char* data, qsizetype size, qint64 total)>;
// Asked while the transfer runs, also when nothing arrives (about once a second); false stops it.
using HttpKeepGoing = std::function<bool()>;

// The sink that appends the body to `body`.
HttpBodySink collectBody(QByteArray& body);

// One request on a connection of its own, for every HTTP request of the program (gateway, update
// check, download): http and https only, for the request and its redirects (a file:// address or
// a redirect to ftp fails), and https only after an https address; certificates and host names
// verified; redirects followed; cookies kept for this call; the body capped at
// limits.maxBodyBytes. Never raises; any thread.
HttpResult performHttpRequest(const HttpRequest& request, const HttpBodySink& sink,
                              const HttpKeepGoing& keepGoing = {});

} // namespace muhe
