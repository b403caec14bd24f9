/*
 * Builds replies and turns them into the bytes of an HTTP/1.1 response. The status line and fixed
 * headers come first, then the headers the reply asks for, then the body.
 */
#include "httpreply.h"

namespace muhe::standin {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    // Scripts may use other codes: 418 goes out as "418 Status".
    default:
        return "Status";
    }
}

} // namespace

HttpReply HttpReply::plain(int status, const QByteArray& text)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain;charset=utf-8";
    reply.body = text;
    return reply;
}

QByteArray serializeReply(const HttpReply& reply, bool keepOpen)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Server: muhe-gateway-standin\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    // Gives the body's size even when headOnly keeps the body back, as a HEAD answer should.
    if (!reply.withoutContentLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!reply.location.isEmpty())
        out += "Location: " + reply.location + "\r\n";
    if (!reply.cookie.isEmpty())
        out += "Set-Cookie: " + reply.cookie + "\r\n";
    // Follows keepOpen alone; closeAfterAnswer is not looked at, which keeps that close
    // unannounced.
    out += keepOpen ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!reply.headOnly)
        out += reply.body;
    return out;
}

} // namespace muhe::standin
