/*
 * Splits a request head into method, target, version and headers, and looks headers up without
 * regard to case. parseRequestHead leaves the body and the connection number to its caller.
 */
#include "recordedrequest.h"

namespace muhe::standin {

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int RecordedRequest::headerCount(const QByteArray& name) const
{
    int count = 0;
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

bool RecordedRequest::keepsConnection() const
{
    // A missing Connection header comes back null, which contains no "close", so plain HTTP/1.1
    // keeps the connection.
    return version == "HTTP/1.1" && !header("Connection").toLower().contains("close");
}

bool parseRequestHead(const QByteArray& head, RecordedRequest& request)
{
    // Stored before any check, so a head that is refused below still has its raw bytes.
    request.rawHead = head;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    // "GET / HTTP/1.1" gives three parts; a doubled space would give an empty fourth and is
    // refused.
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/"))
        return false;
    request.method = parts.at(0);
    request.target = parts.at(1);
    request.version = parts.at(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0)
            return false;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

} // namespace muhe::standin
