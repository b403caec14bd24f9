#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace muhe::standin {

// One HTTP request as the stand-in received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QByteArray rawHead; // request line and header lines as received, up to and including the blank line
    QList<std::pair<QByteArray, QByteArray>> headers; // in order, values trimmed
    QByteArray body;

    // The first header of that name (case-insensitive); a null QByteArray when there is none.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
};

// Splits a request head (everything up to and including the blank line) into `request`.
// False when the request line is malformed.
bool parseRequestHead(const QByteArray& head, RecordedRequest& request);

} // namespace muhe::standin
