#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace muhe {

// The time limits of a request unless its caller sets others: connecting, then the answer. The
// gateway and the update site get these.
inline constexpr std::chrono::milliseconds kHttpConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kHttpAnswerTimeout{10000};

// Bounds of one request. The answer time counts from the moment a request goes out (each redirect's
// request starts it anew), so a slow connect does not eat into it; the whole call never takes
// longer than the connect plus the answer time.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout = kHttpConnectTimeout;
    std::chrono::milliseconds answerTimeout = kHttpAnswerTimeout;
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

// A connection kept open from one request to the next, for a run of requests to one server
// (the queue worker's visit of an account set); closed when this object goes. One thread at a
// time uses it.
//
// A kept connection may turn out to be closed by the server when the next request goes out on
// it. A request is then sent again on a fresh connection only while none of its body has left:
// a POST whose body went out and was never answered may have reached the server, and fails.
class HttpConnection {
public:
    struct Kept; // what libcurl keeps: its handle, whose cache holds the connection
    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    Kept& kept() { return *m_kept; }

private:
    std::unique_ptr<Kept> m_kept;
};

// One request, for every HTTP request of the program (gateway, update check, download): http and
// https only, for the request and its redirects (a file:// address or a redirect to ftp fails),
// and https only after an https address; certificates and host names verified; redirects
// followed; cookies kept for this call; the body capped at limits.maxBodyBytes. On a connection of
// its own, closed at the end, unless `connection` is given. Never raises; any thread.
HttpResult performHttpRequest(const HttpRequest& request, const HttpBodySink& sink, const HttpKeepGoing& keepGoing = {},
                              HttpConnection* connection = nullptr);

} // namespace muhe
