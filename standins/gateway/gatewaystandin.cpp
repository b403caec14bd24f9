/*
 * Plays an SMS gateway over HTTP for tests, with answers that can be scripted. The server calls
 * handle(), which records the request, tells the observer, serves GET and HEAD from static files
 * and passes a POST to /smsv2 on to handleGateway(). That picks a scripted answer if there is one,
 * else healthyAnswer() works one out from the account and its balance. Requests, scripts, account
 * and settings are shared between the test and the handlers under m_mutex; m_recorded wakes
 * waitForRequests(), m_released wakes held sends.
 */
#include "gatewaystandin.h"

#include "staticfiles.h"

#include <QJsonDocument>

namespace muhe::standin {

namespace {

HttpReply replyFor(const ScriptedAnswer& answer)
{
    HttpReply reply;
    reply.status = answer.httpStatus;
    reply.contentType = answer.contentType;
    reply.body = answer.body;
    reply.delay = answer.delay;
    reply.closeWithoutAnswer = answer.closeWithoutAnswer;
    reply.closeAfterAnswer = answer.closeAfterAnswer;
    reply.location = answer.location;
    reply.withoutContentLength = answer.withoutContentLength;
    reply.cookie = answer.cookie;
    return reply;
}

HttpReply jsonReply(const QByteArray& body)
{
    HttpReply reply;
    reply.body = body;
    return reply;
}

QByteArray pathOf(const QByteArray& target)
{
    // "/smsv2?x=1" becomes "/smsv2", so a query does not hide the gateway's path.
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

} // namespace

GatewayStandin::GatewayStandin(GatewayAccount account)
    : m_server([this](const RecordedRequest& request) { return handle(request); })
    , m_account(std::move(account))
{}

GatewayStandin::~GatewayStandin()
{
    stop();
}

bool GatewayStandin::start(quint16 port, QString* error)
{
    return m_server.start(port, error);
}

void GatewayStandin::stop()
{
    // Comes before the server is stopped: a handler still waiting in handleGateway() could not
    // return otherwise. It also means that a hold does not outlast a stop.
    holdSends(false);
    m_server.stop();
}

quint16 GatewayStandin::port() const
{
    return m_server.port();
}

QString GatewayStandin::url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QStringLiteral("/smsv2");
}

void GatewayStandin::enqueueAnswer(ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(answer));
}

void GatewayStandin::setAnswerForMobile(const QString& mobile, ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier answer for the same number. It stays in force for later sends, unlike a
    // queued answer, which is used once.
    m_byMobile.insert(mobile, std::move(answer));
}

void GatewayStandin::setAnswerForEverySend(std::optional<ScriptedAnswer> answer)
{
    std::lock_guard lock(m_mutex);
    m_everySend = std::move(answer);
}

void GatewayStandin::holdSends(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_holdSends = on;
    }
    m_released.notify_all();
}

void GatewayStandin::setRequestObserver(std::function<void(const RecordedRequest&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void GatewayStandin::setAnswerDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_answerDelay = delay;
}

void GatewayStandin::setStaticRoot(const QString& dir)
{
    std::lock_guard lock(m_mutex);
    m_staticRoot = dir;
}

QList<RecordedRequest> GatewayStandin::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool GatewayStandin::connectionOpen(int connection) const
{
    return m_server.connectionOpen(connection);
}

void GatewayStandin::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

bool GatewayStandin::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Counts what has been recorded since the last clearRequests(), not since this call, so it
    // returns at once if enough are there; false means the time ran out.
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

qint64 GatewayStandin::balance() const
{
    std::lock_guard lock(m_mutex);
    return m_account.balance;
}

void GatewayStandin::setBalance(qint64 balance)
{
    std::lock_guard lock(m_mutex);
    m_account.balance = balance;
}

HttpReply GatewayStandin::handle(const RecordedRequest& request)
{
    QString staticRoot;
    std::function<void(const RecordedRequest&)> observer;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the method and path are looked at, so requests answered with 404 or 405
        // show up in requests() too.
        m_requests.append(request);
        staticRoot = m_staticRoot;
        observer = m_observer;
    }
    m_recorded.notify_all();
    // Called on a copy and outside the lock, so the observer may use this object's methods, which
    // lock m_mutex themselves.
    if (observer)
        observer(request);

    if (request.method == "GET" || request.method == "HEAD")
        return serveStaticFile(staticRoot, request.target);
    if (request.method != "POST")
        return HttpReply::plain(405, "method not allowed\n");
    if (pathOf(request.target) != "/smsv2")
        return HttpReply::plain(404, "not found\n");
    HttpReply reply = handleGateway(request);
    std::lock_guard lock(m_mutex);
    // Added to the answer's own delay: a scripted 200 ms and a general 300 ms make 500 ms. Static
    // files and the 404 and 405 replies above are not delayed by it.
    reply.delay += m_answerDelay;
    return reply;
}

HttpReply GatewayStandin::handleGateway(const RecordedRequest& request)
{
    // A body that is not JSON gives an empty document and so an empty action; it can still use up
    // a queued answer below.
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject fields = document.object();
    const QString action = fields.value(QLatin1String("action")).toString();

    std::optional<ScriptedAnswer> scripted;
    {
        std::unique_lock lock(m_mutex);
        // The wait gives up the mutex, so the test can go on adding answers, and those added
        // during the hold are seen once it ends. Other actions are not held.
        if (action == QLatin1String("send"))
            m_released.wait(lock, [this] { return !m_holdSends; });
        // The queue comes first and serves whatever action arrives next. Answers by number, then
        // the one for every send, apply to sends alone, so a balance query with an empty queue
        // gets the healthy answer.
        if (!m_queue.empty()) {
            scripted = std::move(m_queue.front());
            m_queue.pop_front();
        } else if (action == QLatin1String("send")) {
            const auto byMobile = m_byMobile.constFind(fields.value(QLatin1String("mobile")).toString());
            if (byMobile != m_byMobile.cend())
                scripted = *byMobile;
            else
                scripted = m_everySend;
        }
    }
    if (scripted)
        return replyFor(*scripted);
    // Checked after the scripts, so that a test can script the reply to a malformed body as well.
    if (!document.isObject())
        return jsonReply(R"({"status":"34"})");
    return healthyAnswer(action, fields);
}

HttpReply GatewayStandin::healthyAnswer(const QString& action, const QJsonObject& fields)
{
    // A field that is missing or not a JSON string reads as empty, so a mobile sent as a number is
    // turned down below with status 34.
    const auto field = [&](const char* name) {
        return fields.value(QLatin1String(name)).toString();
    };

    // Held from the balance check to the deduction, so that two sends at once cannot both spend
    // the last of the balance.
    std::lock_guard lock(m_mutex);
    if (field("account") != m_account.account || field("password") != m_account.password)
        return jsonReply(R"({"status":"3"})");
    if (action == QLatin1String("balance"))
        return jsonReply(R"({"status":"0","balance":)" + jsonString(QString::number(m_account.balance)) + '}');
    if (action != QLatin1String("send"))
        return jsonReply(R"({"status":"39"})");

    const QString mobile = field("mobile");
    // The content has to be a string but may be an empty one; the mobile may not be empty.
    if (mobile.isEmpty() || !fields.value(QLatin1String("content")).isString())
        return jsonReply(R"({"status":"34"})");
    const char* result = "0";
    // A wrong extno is reported before a low balance, and neither costs anything. With a balance
    // of exactly one kPricePerMessage the send succeeds and leaves 0.
    if (field("extno") != m_account.extno) {
        result = "10";
    } else if (m_account.balance < kPricePerMessage) {
        result = "15";
    } else {
        m_account.balance -= kPricePerMessage;
    }
    // The outer status stays "0" even when the message is turned down; the outcome is in the list
    // entry's result. The balance shown is the one after the deduction.
    return jsonReply(R"({"status":"0","balance":)" + jsonString(QString::number(m_account.balance)) +
                     R"(,"list":[{"mid":)" + newMessageId() + R"(,"mobile":)" + jsonString(mobile) + R"(,"result":")" +
                     result + R"("}]})");
}

} // namespace muhe::standin
