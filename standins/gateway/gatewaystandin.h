#pragma once

#include "loopbackhttpserver.h"
#include "recordedrequest.h"
#include "scriptedanswer.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace muhe::standin {

struct GatewayAccount {
    QString account;
    QString password;
    QString extno;
    qint64 balance = 100000;
};

// An SMS gateway on 127.0.0.1 speaking the JSON dialect of POST /smsv2. Unscripted, it behaves
// like a healthy gateway for one account; scripted answers replace its own, and every request is
// recorded byte for byte. GET and HEAD serve files of a folder (the update site).
class GatewayStandin {
public:
    // What one message costs, in the gateway's balance unit.
    static constexpr qint64 kPricePerMessage = 45;

    explicit GatewayStandin(GatewayAccount account);
    ~GatewayStandin();
    GatewayStandin(const GatewayStandin&) = delete;
    GatewayStandin& operator=(const GatewayStandin&) = delete;

    bool start(quint16 port = 0, QString* error = nullptr);
    void stop();
    quint16 port() const;
    QString url() const; // http://127.0.0.1:<port>/smsv2

    // Answers the next POST /smsv2, whatever it asks; queued answers go out in order.
    void enqueueAnswer(ScriptedAnswer answer);
    // Answers every "send" to that number (after the queue is empty).
    void setAnswerForMobile(const QString& mobile, ScriptedAnswer answer);
    // Answers every other "send"; std::nullopt returns to the healthy behaviour.
    void setAnswerForEverySend(std::optional<ScriptedAnswer> answer);
    void setStaticRoot(const QString& dir);
    // While on, every "send" is recorded but not answered; switching it off (or stopping)
    // answers the held ones. Lets a test act at a known point of an exchange.
    void holdSends(bool on);
    // Called with every request as it arrives, on the thread that serves it (before it is
    // answered). For a test that wants to know when, on a clock of its own.
    void setRequestObserver(std::function<void(const RecordedRequest&)> observer);
    // Every answer to POST /smsv2 leaves this much later (on top of a scripted delay), as from a
    // gateway that far away.
    void setAnswerDelay(std::chrono::milliseconds delay);

    QList<RecordedRequest> requests() const;
    // Whether the stand-in still holds the connection of that number (RecordedRequest::connection).
    bool connectionOpen(int connection) const;
    void clearRequests();
    bool waitForRequests(int count, int timeoutMs) const;
    qint64 balance() const;
    void setBalance(qint64 balance);

private:
    HttpReply handle(const RecordedRequest& request);
    HttpReply handleGateway(const RecordedRequest& request);
    HttpReply healthyAnswer(const QString& action, const QJsonObject& fields);

    LoopbackHttpServer m_server;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::condition_variable m_released;
    bool m_holdSends = false;
    std::chrono::milliseconds m_answerDelay{0};
    std::function<void(const RecordedRequest&)> m_observer;
    GatewayAccount m_account;
    std::deque<ScriptedAnswer> m_queue;
    QHash<QString, ScriptedAnswer> m_byMobile;
    std::optional<ScriptedAnswer> m_everySend;
    QString m_staticRoot;
    QList<RecordedRequest> m_requests;
};

} // namespace muhe::standin
