/*
 * Asks a host's SQL Server Browser over UDP for the TCP port of a named instance. instancePort()
 * resolves the host, sends what instanceRequest() builds, repeats it while no answer comes, and
 * hands the answer to instanceTcpPort(). The parser touches no socket and returns no value for
 * what it cannot use; instancePort() turns that into a DatabaseError.
 */
#include "data/sqlserver/sqlbrowser.h"

#include "data/connections/databaseerror.h"

#include <QList>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace muhe::sqlbrowser {

namespace {

constexpr char kUnicastInstance = 0x04; // CLNT_UCAST_INST
constexpr char kServerResponse = 0x05;  // SVR_RESP
constexpr auto kResend = std::chrono::seconds(1);

class UdpSocket {
public:
    // Closes the socket on every way out of instancePort(), the exceptions included.
    ~UdpSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

DatabaseError browserRefused(const QString& host, const QString& instance)
{
    return DatabaseError(
        QStringLiteral("%1 上没有运行 SQL Server Browser（UDP 1434 端口拒绝），查不到实例 %2 的端口：请在"
                       "服务器名中写明端口（主机\\实例名,端口 或 主机,端口）")
            .arg(host, instance));
}

} // namespace

QByteArray instanceRequest(const QString& instance)
{
    QByteArray request(1, kUnicastInstance);
    // The name is cut at 32 bytes and closed by a zero byte: "SQL2008" makes a request of 1 + 7 +
    // 1 = 9 bytes.
    request += instance.toLatin1().left(32);
    request += '\0';
    return request;
}

std::optional<quint16> instanceTcpPort(const QByteArray& answer, const QString& instance)
{
    // An answer starts with three bytes: its type and the length of the text after them. Shorter
    // input must stop here, before those bytes are read.
    if (answer.size() < 3 || answer[0] != kServerResponse)
        return std::nullopt;
    // The length has its low byte first: 0x10 0x01 means 16 + 256 = 272. The casts keep bytes from
    // 0x80 up from turning negative.
    const qsizetype stated = static_cast<uchar>(answer[1]) | (static_cast<uchar>(answer[2]) << 8);
    // The smallest of the three limits holds: a stated length of 5000 with 100 bytes of text
    // received reads 100.
    const QByteArray data = answer.mid(3, std::min({stated, answer.size() - 3, kMaxAnswerBytes}));
    // One record per instance, "ServerName;S;InstanceName;I;IsClustered;No;Version;V;tcp;1433",
    // names and values taking turns; ";;" ends a record.
    for (qsizetype start = 0; start < data.size();) {
        qsizetype end = data.indexOf(";;", start);
        if (end < 0)
            end = data.size();
        const QList<QByteArray> fields = data.mid(start, end - start).split(';');
        // Moves past the ";;"; for a last record without one it goes beyond the data and ends the
        // loop.
        start = end + 2;
        QString name;
        QByteArray tcp;
        // Steps over name and value pairs; a last name without a value is ignored.
        for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
            if (fields[i].compare("InstanceName", Qt::CaseInsensitive) == 0)
                name = QString::fromLatin1(fields[i + 1]);
            else if (fields[i].compare("tcp", Qt::CaseInsensitive) == 0)
                tcp = fields[i + 1];
        }
        if (name.compare(instance, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const uint port = tcp.toUInt(&ok);
        if (ok && port > 0 && port <= 65535)
            return static_cast<quint16>(port);
        // This was the record of the instance asked for, so later records are not searched. A
        // missing tcp field ends here too, as empty text is no number.
        return std::nullopt;
    }
    return std::nullopt;
}

quint16 instancePort(const QString& host, const QString& instance, std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* addresses = nullptr;
    const int resolved =
        ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(kBrowserPort).constData(), &hints, &addresses);
    if (resolved != 0)
        throw DatabaseError(
            QStringLiteral("无法解析主机名 %1：%2").arg(host, QString::fromLocal8Bit(gai_strerror(resolved))));
    UdpSocket socket;
    for (addrinfo* a = addresses; a && socket.fd < 0; a = a->ai_next) {
        // Non-blocking, because the waiting is poll()'s task: a recv() that found nothing after
        // all would otherwise block past the deadline.
        socket.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        // Connected, so that a host where nothing listens on UDP 1434 says so at once.
        if (socket.fd >= 0 && ::connect(socket.fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(socket.fd);
            socket.fd = -1;
        }
    }
    ::freeaddrinfo(addresses);
    if (socket.fd < 0)
        throw DatabaseError(QStringLiteral("无法向 %1 的 SQL Server Browser（UDP 1434）询问实例 %2 的端口：%3")
                                .arg(host, instance, systemText(errno)));

    const QByteArray request = instanceRequest(instance);
    // Due at once, so the first pass of the loop sends. If the deadline has already passed,
    // nothing is sent and the time-out is reported.
    auto resendAt = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        if (now >= resendAt) {
            // On a connected UDP socket a refusal of an earlier datagram can surface at a later
            // call, so both send() and recv() look for it. Other send errors are left to the next
            // resend.
            if (::send(socket.fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) < 0 &&
                errno == ECONNREFUSED)
                throw browserRefused(host, instance);
            resendAt = now + kResend;
        }
        // Sleeps until the resend or the deadline, whichever is nearer. The conversion drops
        // fractions of a millisecond; the minimum of 1 below keeps such a rest from becoming a
        // busy loop of zero waits.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, resendAt) - now);
        pollfd waiting{socket.fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<qint64>(wait.count(), 1)));
        // A time-out or an interrupted poll() goes back to the top, where the deadline and the
        // resend are checked.
        if (ready <= 0)
            continue;
        char buffer[kMaxAnswerBytes + 3];
        const ssize_t size = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (size < 0 && errno == ECONNREFUSED)
            throw browserRefused(host, instance);
        // Also keeps an empty datagram from reaching answer[0] below.
        if (size <= 0)
            continue;
        const QByteArray answer(buffer, size);
        if (answer[0] != kServerResponse)
            continue;
        if (const std::optional<quint16> port = instanceTcpPort(answer, instance))
            return *port;
        // A Browser answer without a usable port is final: asking again until the deadline would
        // only delay the message.
        throw DatabaseError(
            QStringLiteral("%1 的 SQL Server Browser 没有给出实例 %2 的 TCP 端口（该实例未启用 TCP/IP？）")
                .arg(host, instance));
    }
    throw DatabaseError(
        QStringLiteral("%1 的 SQL Server Browser（UDP 1434）在登录时限内没有回答实例 %2 的端口：Browser "
                       "服务未运行或被防火墙挡住；请在服务器名中写明端口（主机\\实例名,端口）")
            .arg(host, instance));
}

} // namespace muhe::sqlbrowser
