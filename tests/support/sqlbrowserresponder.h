#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "udpresponder.h"

#include <memory>
#include <mutex>

namespace muhe::test {

// SQL Server's Browser on UDP port 1434 of a loopback address: it answers a client's question
// for one instance (CLNT_UCAST_INST) with that instance's TCP port, as SQL Server does; a
// question for an instance it does not know goes unanswered, as with the real Browser, and so does
// every question while it is silent (a Browser that is stopped or fenced off by a firewall).
class SqlBrowserResponder {
public:
    // Binds address:1434; isListening() says whether that worked (errno EADDRINUSE when taken).
    explicit SqlBrowserResponder(const QString& address);
    ~SqlBrowserResponder();
    SqlBrowserResponder(const SqlBrowserResponder&) = delete;
    SqlBrowserResponder& operator=(const SqlBrowserResponder&) = delete;

    bool isListening() const { return m_udp->isListening(); }

    void addInstance(const QString& name, quint16 tcpPort);
    void setSilent(bool silent);
    // The questions that arrived, as datagrams.
    QList<QByteArray> requests() const;

private:
    QList<QByteArray> answer(const QByteArray& request);

    mutable std::mutex m_mutex;
    QHash<QString, quint16> m_instances; // upper-case name -> port
    bool m_silent = false;
    QList<QByteArray> m_requests;
    std::unique_ptr<UdpResponder> m_udp; // last: it stops first
};

} // namespace muhe::test
