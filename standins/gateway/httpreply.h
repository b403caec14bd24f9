#pragma once

#include <QByteArray>

#include <chrono>

namespace muhe::standin {

// What the server sends back for one request.
struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json;charset=utf-8";
    QByteArray body;
    std::chrono::milliseconds delay{0};
    bool closeWithoutAnswer = false;
    bool closeAfterAnswer = false;     // the connection ends after the answer, unannounced
    bool headOnly = false;             // the answer to a HEAD request: headers with the body's length, no body
    QByteArray location;               // a Location header when not empty
    bool withoutContentLength = false; // the closing connection alone ends the body
    QByteArray cookie;                 // a Set-Cookie header when not empty

    static HttpReply plain(int status, const QByteArray& text);
};

// Status line, headers and body as they go on the wire; `keepOpen` announces that the connection
// stays open for another request, else that it closes after this answer.
QByteArray serializeReply(const HttpReply& reply, bool keepOpen);

} // namespace muhe::standin
