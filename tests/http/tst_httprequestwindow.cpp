#include "gatewaystandin.h"
#include "loopbackport.h"

#include "http/httprequestwindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <map>

using muhe::HttpRequest;
using muhe::HttpRequestWindow;
using muhe::HttpResult;
using muhe::standin::GatewayStandin;
using muhe::standin::ScriptedAnswer;

namespace {

HttpRequest sendRequest(const QString& url, int number)
{
    HttpRequest request;
    request.url = url;
    request.post = true;
    request.postBody = QJsonDocument(QJsonObject{{QStringLiteral("action"), QStringLiteral("send")},
                                                 {QStringLiteral("account"), QStringLiteral("acc")},
                                                 {QStringLiteral("password"), QStringLiteral("pw")},
                                                 {QStringLiteral("mobile"), QString::number(number)},
                                                 {QStringLiteral("content"), QStringLiteral("第%1条").arg(number)},
                                                 {QStringLiteral("extno"), QStringLiteral("01")}})
                           .toJson(QJsonDocument::Compact);
    request.headers = {"Content-Type: application/json;UTF-8;", "Expect:"};
    request.limits.connectTimeout = std::chrono::milliseconds(3000);
    request.limits.answerTimeout = std::chrono::milliseconds(10000);
    return request;
}

// Gives an empty string when the answer is no JSON or its list is missing or empty, so a malformed
// answer fails the comparison instead of crashing the test.
QString mobileOf(const QByteArray& answer)
{
    const QJsonObject first =
        QJsonDocument::fromJson(answer).object().value(QStringLiteral("list")).toArray().first().toObject();
    return first.value(QStringLiteral("mobile")).toString();
}

// Runs `count` requests through `window`, keeping it full; what came back, by tag.
std::map<std::uint64_t, HttpRequestWindow::Finished> runAll(HttpRequestWindow& window, const QString& url, int count,
                                                            int* mostInFlight, QList<std::uint64_t>* order)
{
    // Numbers start at 1 and double as tags. With 12 requests and a window of 4, the first round
    // starts 1 to 4; after that each collected result frees a place, which the next round fills
    // before collecting again. `order` must point to a list, while `mostInFlight` may be null.
    std::map<std::uint64_t, HttpRequestWindow::Finished> done;
    int next = 1;
    while (static_cast<int>(done.size()) < count) {
        while (next <= count && !window.full()) {
            window.start(static_cast<std::uint64_t>(next), sendRequest(url, next));
            ++next;
        }
        // Taken right after filling up and before collecting, when the number in flight is at its
        // highest.
        if (mostInFlight)
            *mostInFlight = std::max(*mostInFlight, window.inFlight());
        for (auto& finished : window.collect(std::chrono::seconds(20))) {
            // The test macros return without a value and cannot be used in a function that returns
            // a map, so a repeated tag ends the program.
            if (!done.emplace(finished.tag, finished).second)
                qFatal("tag %llu came back twice", static_cast<unsigned long long>(finished.tag));
            *order << finished.tag;
        }
    }
    return done;
}

} // namespace

class TestHttpRequestWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void answersInAnyOrderOnKeptConnections();
    void eachRequestKeepsItsOwnOutcome();
    void nothingInFlightReturnsAtOnce();

private:
    std::unique_ptr<GatewayStandin> m_gateway;
};

void TestHttpRequestWindow::init()
{
    m_gateway = std::make_unique<GatewayStandin>(
        muhe::standin::GatewayAccount{QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), 100000000});
    QString error;
    QVERIFY2(m_gateway->start(0, &error), qPrintable(error));
}

// Twelve requests, four at a time, the earlier ones answered later: every answer comes back once,
// with its own request's tag, on no more than four connections, which later requests reuse.
void TestHttpRequestWindow::answersInAnyOrderOnKeptConnections()
{
    // Requests 1 to 4 are delayed by 30, 20, 10 and 0 ms, and the pattern repeats with 5. Within a
    // group started together the last is therefore answered first.
    for (int i = 1; i <= 12; ++i) {
        m_gateway->setAnswerForMobile(QString::number(i),
                                      ScriptedAnswer::send(QStringLiteral("0"), 1000, {QStringLiteral("0")})
                                          .withDelay(std::chrono::milliseconds(10 * ((12 - i) % 4))));
    }
    HttpRequestWindow window(4);
    int mostInFlight = 0;
    QList<std::uint64_t> order;
    const auto done = runAll(window, m_gateway->url(), 12, &mostInFlight, &order);

    QCOMPARE(mostInFlight, 4);
    // Were the tags to come back sorted, the test would not have shown that results are matched by
    // tag and not by position.
    QVERIFY2(!std::is_sorted(order.begin(), order.end()), "the later answers were to come back first");
    QCOMPARE(static_cast<int>(done.size()), 12);
    for (const auto& [tag, finished] : done) {
        QCOMPARE(finished.result.outcome, HttpResult::Outcome::Answered);
        QCOMPARE(finished.result.status, 200L);
    }
    const auto requests = m_gateway->requests();
    QCOMPARE(requests.size(), 12);
    QSet<int> connections;
    for (const auto& request : requests)
        connections.insert(request.connection);
    QVERIFY2(connections.size() <= 4, qPrintable(QString::number(connections.size())));
}

// A refusal, a request taken and then dropped, and an answer too late stay with their requests;
// the dropped one is not sent again, and the others are answered.
void TestHttpRequestWindow::eachRequestKeepsItsOwnOutcome()
{
    m_gateway->setAnswerForMobile(QStringLiteral("2"), ScriptedAnswer::dropped());
    m_gateway->setAnswerForMobile(
        QStringLiteral("3"),
        ScriptedAnswer::send(QStringLiteral("0"), 1000, {QStringLiteral("0")}).withDelay(std::chrono::seconds(3)));
    muhe::test::LoopbackPort refused(muhe::test::LoopbackPort::Kind::Refusing);
    QVERIFY(refused.isValid());

    HttpRequestWindow window(4);
    // All three get a limit of 1 s. It matters for the third, whose answer is held back for 3 s;
    // the first is answered well within it.
    for (int i = 1; i <= 3; ++i) {
        HttpRequest request = sendRequest(m_gateway->url(), i);
        request.limits.answerTimeout = std::chrono::milliseconds(1000);
        window.start(static_cast<std::uint64_t>(i), request);
    }
    window.start(4, sendRequest(QStringLiteral("http://127.0.0.1:%1/smsv2").arg(refused.port()), 4));
    QVERIFY(window.full());

    std::map<std::uint64_t, HttpRequestWindow::Finished> done;
    while (done.size() < 4) {
        const auto finished = window.collect(std::chrono::seconds(20));
        // Something is still in flight here, so an empty result means that 20 s passed without any
        // outcome; failing now keeps the loop from going round without end.
        QVERIFY(!finished.empty());
        for (const auto& f : finished)
            done.emplace(f.tag, f);
    }
    QCOMPARE(done.at(1).result.outcome, HttpResult::Outcome::Answered);
    QCOMPARE(mobileOf(done.at(1).body), QStringLiteral("1"));
    QCOMPARE(done.at(2).result.outcome, HttpResult::Outcome::Failed);
    QCOMPARE(done.at(3).result.outcome, HttpResult::Outcome::Failed);
    // The error names the limit set on this very request, 1000 ms, and not the 10 s that
    // sendRequest() puts in.
    QVERIFY2(done.at(3).result.error.contains(QStringLiteral("1000 毫秒")), qPrintable(done.at(3).result.error));
    QVERIFY(done.at(3).body.isEmpty());
    QCOMPARE(done.at(4).result.outcome, HttpResult::Outcome::Failed);
    QCOMPARE(window.inFlight(), 0);
    // Requests 1, 2 and 3 arrived. Sending the dropped one again would make it four.
    QCOMPARE(m_gateway->requests().size(), 3); // the dropped request went out once
}

void TestHttpRequestWindow::nothingInFlightReturnsAtOnce()
{
    HttpRequestWindow window(2);
    // The hour is only an upper bound: with nothing to wait for, collect() must return at once,
    // and a window that waited it out would hang the test.
    QVERIFY(window.collect(std::chrono::hours(1)).empty());
    QCOMPARE(window.inFlight(), 0);
}

QTEST_GUILESS_MAIN(TestHttpRequestWindow)
#include "tst_httprequestwindow.moc"
