#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "udpresponder.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace muhe::test {

// An SNTP server on 127.0.0.1 whose clock runs `skew` ahead of the machine's. Each request gets
// the datagrams of the current script, in order; a request that finds the script empty goes
// unanswered.
class SntpResponder {
public:
    enum class Reply {
        Good,
        KissOfDeath,      // stratum 0, code "RATE"
        WrongMode,        // mode 3 (client) in place of 4
        ZeroTransmit,     // no transmit time
        ZeroReceive,      // no receive time
        ForeignOriginate, // originate time not the request's
        Unsynchronised,   // leap indicator 3: the server's own clock is not set
    };

    SntpResponder();
    ~SntpResponder();
    SntpResponder(const SntpResponder&) = delete;
    SntpResponder& operator=(const SntpResponder&) = delete;

    bool isListening() const { return m_udp->isListening(); }
    QString address() const; // 127.0.0.1:<port>

    void setSkew(std::chrono::milliseconds skew);
    void setScript(const QList<Reply>& replies);
    QList<QByteArray> requests() const;

private:
    QList<QByteArray> answer(const QByteArray& request, std::chrono::system_clock::time_point received);
    QByteArray reply(Reply kind, const QByteArray& request, std::chrono::system_clock::time_point received) const;

    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_skew{0};
    QList<Reply> m_script{Reply::Good};
    QList<QByteArray> m_requests;
    std::unique_ptr<UdpResponder> m_udp; // last: it stops first
};

} // namespace muhe::test
