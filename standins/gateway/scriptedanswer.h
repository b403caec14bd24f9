#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace muhe::standin {

// An answer the stand-in gives in place of its own. The body goes out byte for byte, so a test
// can give a status as the number 0 or as the string "0", leave members out or send no JSON at all.
struct ScriptedAnswer {
    QByteArray body;
    QByteArray contentType = "application/json;charset=utf-8";
    int httpStatus = 200;
    std::chrono::milliseconds delay{0}; // waited before answering (or before closing)
    bool closeWithoutAnswer = false;
    bool closeAfterAnswer = false;
    QByteArray location; // sent as the Location header
    bool withoutContentLength = false;
    QByteArray cookie; // sent as a Set-Cookie header when not empty

    // The body as given, sent as text/plain.
    static ScriptedAnswer raw(const QByteArray& body);
    // {"status":"<status>"}
    static ScriptedAnswer status(const QString& status);
    // {"status":"<status>","balance":"<balance>","list":[{"mid":...,"result":"<result>"},...]};
    // without a balance the member is left out.
    static ScriptedAnswer send(const QString& status, std::optional<qint64> balance, const QStringList& results);
    // The connection is closed without a byte of answer.
    static ScriptedAnswer dropped();
    // An HTTP redirect (301, 302, 307, ...) to `location`, with an empty body.
    static ScriptedAnswer redirect(int httpStatus, const QByteArray& location);

    ScriptedAnswer withDelay(std::chrono::milliseconds wait) const;
    ScriptedAnswer withHttpStatus(int status) const;
    // The body's end is the end of the connection, as for a server that sends no length.
    ScriptedAnswer withoutLength() const;
    // With a Set-Cookie header of `cookie` ("name=value").
    ScriptedAnswer withCookie(const QByteArray& cookie) const;
    // The connection closes after the answer although the answer said it would stay open, as
    // when a server's time for an idle connection runs out just then.
    ScriptedAnswer thenClosed() const;
};

// `text` as a JSON string, quotes included, UTF-8.
QByteArray jsonString(const QString& text);
// A fresh message id of the kind a gateway hands out ("mid"), as a JSON string.
QByteArray newMessageId();

} // namespace muhe::standin
