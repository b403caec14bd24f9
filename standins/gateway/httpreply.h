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
    bool headOnly = false;             // the answer to a HEAD request: headers with the body's length, no body
    QByteArray location;               // a Location header when not empty
    bool withoutContentLength = false; // the closing connection alone ends the body
    QByteArray cookie;                 // a Set-Cookie header when not empty

    static HttpReply plain(int status, const QByteArray& text);
};

// Status line, headers and body as they go on the wire; every answer closes the connection.
QByteArray serializeReply(const HttpReply& reply);

} // namespace muhe::standin
