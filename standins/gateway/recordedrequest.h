#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace muhe::standin {

// One HTTP request as the stand-in received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version; // "HTTP/1.1"
    QByteArray rawHead; // request line and header lines as received, up to and including the blank line
    QList<std::pair<QByteArray, QByteArray>> headers; // in order, values trimmed
    QByteArray body;
    int connection = 0; // which connection of the server it came on, counted from 1

    // The first header of that name (case-insensitive); a null QByteArray when there is none.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    // Whether the client may send another request on the connection after the answer: HTTP/1.1
    // unless it says "Connection: close".
    bool keepsConnection() const;
};

// Splits a request head (everything up to and including the blank line) into `request`.
// False when the request line is malformed.
bool parseRequestHead(const QByteArray& head, RecordedRequest& request);

} // namespace muhe::standin
