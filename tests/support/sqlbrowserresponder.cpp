/*
 * Plays the SQL Server Browser, telling clients the TCP port of a named instance. Tests register
 * instances and may silence the responder, while the UDP responder passes each datagram to
 * answer(); one mutex guards the state both sides use.
 */
#include "sqlbrowserresponder.h"

namespace muhe::test {

namespace {

constexpr quint16 kBrowserPort = 1434;
constexpr char kUnicastInstance = 0x04; // CLNT_UCAST_INST
constexpr char kServerResponse = 0x05;  // SVR_RESP

} // namespace

SqlBrowserResponder::SqlBrowserResponder(const QString& address)
    : m_udp(std::make_unique<UdpResponder>(
          address, kBrowserPort,
          [this](const QByteArray& request, std::chrono::system_clock::time_point) { return answer(request); }))
{}

SqlBrowserResponder::~SqlBrowserResponder() = default;

void SqlBrowserResponder::addInstance(const QString& name, quint16 tcpPort)
{
    std::lock_guard lock(m_mutex);
    // Stored in upper case because answer() looks names up that way, which makes the match
    // independent of case.
    m_instances.insert(name.toUpper(), tcpPort);
}

void SqlBrowserResponder::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

QList<QByteArray> SqlBrowserResponder::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<QByteArray> SqlBrowserResponder::answer(const QByteArray& request)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the checks, so questions that go unanswered appear in requests() as well.
    m_requests.append(request);
    QByteArray name = request.mid(1);
    // The name may arrive with a terminating zero byte, which would spoil the lookup.
    while (name.endsWith('\0'))
        name.chop(1);
    const auto known = m_instances.constFind(QString::fromLatin1(name).toUpper());
    if (m_silent || request.isEmpty() || request[0] != kUnicastInstance || known == m_instances.cend())
        return {};
    const QByteArray data = QStringLiteral("ServerName;ERPSRV;InstanceName;%1;IsClustered;No;Version;"
                                           "10.50.6000.34;tcp;%2;;")
                                .arg(QString::fromLatin1(name))
                                .arg(known.value())
                                .toLatin1();
    QByteArray answer(1, kServerResponse);
    // The length goes low byte first and leaves out the three header bytes. Instance "ERP" on port
    // 14330 gives 83 bytes of data, so the answer starts 05 53 00.
    answer.append(static_cast<char>(data.size() & 0xFF));
    answer.append(static_cast<char>(data.size() >> 8));
    answer.append(data);
    return {answer};
}

} // namespace muhe::test
