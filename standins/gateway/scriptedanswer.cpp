/*
 * Builds scripted answers and the JSON text inside them. The static functions each start from a
 * default answer; the const ones copy the answer and change one field, so calls can be chained and
 * the original reused. The JSON is put together by hand, with values going through jsonString for
 * quoting.
 */
#include "scriptedanswer.h"

#include <atomic>

namespace muhe::standin {

QByteArray jsonString(const QString& text)
{
    QByteArray out;
    // Only a first estimate: UTF-8 text and escapes can need more, and the array then grows.
    out.reserve(text.size() + 2);
    out.append('"');
    for (const char byte : text.toUtf8()) {
        // char may be signed; without the cast a UTF-8 byte such as 0xE6 would be negative, count
        // as a control character and index outside the digit table.
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            out.append('\\').append(byte);
        } else if (code < 0x20) {
            out.append("\\u00");
            out.append("0123456789abcdef"[code >> 4]);
            out.append("0123456789abcdef"[code & 15]);
        } else {
            out.append(byte);
        }
    }
    out.append('"');
    return out;
}

QByteArray newMessageId()
{
    static std::atomic<qint64> counter{0};
    // The first id is "M0000000001", quotes included. The atomic counter keeps ids distinct when
    // several threads ask at once, and numbers beyond ten digits are not cut.
    return jsonString(QStringLiteral("M") + QString::number(++counter).rightJustified(10, QLatin1Char('0')));
}

ScriptedAnswer ScriptedAnswer::raw(const QByteArray& body)
{
    ScriptedAnswer answer;
    answer.body = body;
    answer.contentType = "text/plain;charset=utf-8";
    return answer;
}

ScriptedAnswer ScriptedAnswer::status(const QString& status)
{
    ScriptedAnswer answer;
    answer.body = "{\"status\":" + jsonString(status) + '}';
    return answer;
}

ScriptedAnswer ScriptedAnswer::send(const QString& status, std::optional<qint64> balance, const QStringList& results)
{
    // Status "0", balance 99955 and one result "0" give
    // {"status":"0","balance":"99955","list":[{"mid":"M0000000001","result":"0"}]} if the id is
    // the first one. Without results the list is still there, as [].
    QByteArray body = "{\"status\":" + jsonString(status);
    if (balance)
        body += ",\"balance\":" + jsonString(QString::number(*balance));
    body += ",\"list\":[";
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (i > 0)
            body += ',';
        body += "{\"mid\":" + newMessageId() + ",\"result\":" + jsonString(results.at(i)) + '}';
    }
    body += "]}";
    ScriptedAnswer answer;
    answer.body = body;
    return answer;
}

ScriptedAnswer ScriptedAnswer::dropped()
{
    ScriptedAnswer answer;
    answer.closeWithoutAnswer = true;
    return answer;
}

ScriptedAnswer ScriptedAnswer::redirect(int httpStatus, const QByteArray& location)
{
    ScriptedAnswer answer;
    answer.httpStatus = httpStatus;
    answer.contentType = "text/plain;charset=utf-8";
    answer.location = location;
    return answer;
}

ScriptedAnswer ScriptedAnswer::withDelay(std::chrono::milliseconds wait) const
{
    ScriptedAnswer answer = *this;
    // Replaces an earlier delay; two calls do not add up.
    answer.delay = wait;
    return answer;
}

ScriptedAnswer ScriptedAnswer::withHttpStatus(int status) const
{
    ScriptedAnswer answer = *this;
    answer.httpStatus = status;
    return answer;
}

ScriptedAnswer ScriptedAnswer::withoutLength() const
{
    ScriptedAnswer answer = *this;
    answer.withoutContentLength = true;
    return answer;
}

ScriptedAnswer ScriptedAnswer::withCookie(const QByteArray& cookie) const
{
    ScriptedAnswer answer = *this;
    answer.cookie = cookie;
    return answer;
}

ScriptedAnswer ScriptedAnswer::thenClosed() const
{
    ScriptedAnswer answer = *this;
    answer.closeAfterAnswer = true;
    return answer;
}

} // namespace muhe::standin
