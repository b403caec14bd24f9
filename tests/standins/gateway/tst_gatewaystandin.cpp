#include "gatewaystandin.h"
#include "rawhttp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

using muhe::standin::GatewayStandin;
using muhe::standin::ScriptedAnswer;
using muhe::test::postGateway;
using muhe::test::rawExchange;

namespace {

// The defaults of sendBody() and the balance arithmetic build on these values. The literal balance
// queries and the arguments in program() repeat the account and password, so a change here has to
// be made there too.
const muhe::standin::GatewayAccount kAccount{QStringLiteral("acct01"), QStringLiteral("secret"), QStringLiteral("1069"),
                                             100000};

// Builds a send request that is valid by default; a test overrides the password or extno to make
// just that field wrong. The content is non-ASCII, so its UTF-8 form has more bytes than
// characters, and Content-Length has to come from the returned byte array.
QByteArray sendBody(const QString& mobile, const QString& password = kAccount.password,
                    const QString& extno = kAccount.extno)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("action"), QStringLiteral("send")},
                                     {QStringLiteral("account"), kAccount.account},
                                     {QStringLiteral("password"), password},
                                     {QStringLiteral("mobile"), mobile},
                                     {QStringLiteral("content"), QStringLiteral("测试")},
                                     {QStringLiteral("extno"), extno}})
        .toJson(QJsonDocument::Compact);
}

// A body that is empty or not a JSON object yields an empty object, so later lookups give empty
// strings and the comparison fails cleanly.
QJsonObject answerOf(const muhe::test::RawResponse& response)
{
    return QJsonDocument::fromJson(response.body).object();
}

// Reads the gateway's own status, not the HTTP one. It has to be a JSON string: a number would
// come back as an empty string here.
QString statusOf(const muhe::test::RawResponse& response)
{
    return answerOf(response).value(QLatin1String("status")).toString();
}

} // namespace

class GatewayStandinTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void healthyGateway_data();
    void healthyGateway();
    void scriptedAnswersTakePrecedence();
    void recordsRequestsByteForByte();
    void connectionStaysOpenWhileTheClientKeepsIt();
    void staticFiles_data();
    void staticFiles();
    void stopEndsAPendingDelayedAnswer();
    void program();

private:
    // Replaced before every test function and data row; program() empties it early because it
    // talks to a separate process.
    std::unique_ptr<GatewayStandin> m_gateway;
};

void GatewayStandinTest::init()
{
    // Port 0 lets the system pick a free port, so tests ask port() for the actual one and cannot
    // collide with another listener.
    m_gateway = std::make_unique<GatewayStandin>(kAccount);
    QString error;
    QVERIFY2(m_gateway->start(0, &error), qPrintable(error));
}

void GatewayStandinTest::cleanup()
{
    m_gateway.reset();
}

// The rows separate two levels of failure. A wrong password or unreadable request fails as a
// whole, with its own status and no list; a wrong extno or missing credit keeps status "0" and
// reports the failure in the list element's result.
void GatewayStandinTest::healthyGateway_data()
{
    QTest::addColumn<qint64>("startBalance");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("result"); // empty: no list expected
    QTest::addColumn<qint64>("balanceAfter");

    const QByteArray balanceQuery = R"({"action":"balance","account":"acct01","password":"secret"})";
    // One message costs 45: 100000 - 45 = 99955. The next two rows sit on either side of that
    // limit: 45 is just enough and leaves 0, while 44 is refused and stays untouched.
    QTest::newRow("send charges one message") << qint64(100000) << sendBody(QStringLiteral("123"))
                                              << QStringLiteral("0") << QStringLiteral("0") << qint64(99955);
    QTest::newRow("send with the last credit")
        << qint64(45) << sendBody(QStringLiteral("123")) << QStringLiteral("0") << QStringLiteral("0") << qint64(0);
    QTest::newRow("send without credit") << qint64(44) << sendBody(QStringLiteral("123")) << QStringLiteral("0")
                                         << QStringLiteral("15") << qint64(44);
    QTest::newRow("wrong extno") << qint64(100000)
                                 << sendBody(QStringLiteral("123"), kAccount.password, QStringLiteral("1"))
                                 << QStringLiteral("0") << QStringLiteral("10") << qint64(100000);
    QTest::newRow("wrong password") << qint64(100000) << sendBody(QStringLiteral("123"), QStringLiteral("x"))
                                    << QStringLiteral("3") << QString() << qint64(100000);
    QTest::newRow("balance") << qint64(100000) << balanceQuery << QStringLiteral("0") << QString() << qint64(100000);
    QTest::newRow("not JSON") << qint64(100000) << QByteArray("action=send") << QStringLiteral("34") << QString()
                              << qint64(100000);
    QTest::newRow("unknown action") << qint64(100000)
                                    << QByteArray(R"({"action":"statis","account":"acct01","password":"secret"})")
                                    << QStringLiteral("39") << QString() << qint64(100000);
}

void GatewayStandinTest::healthyGateway()
{
    QFETCH(qint64, startBalance);
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QFETCH(QString, result);
    QFETCH(qint64, balanceAfter);
    m_gateway->setBalance(startBalance);

    const auto response = postGateway(m_gateway->port(), body);

    QCOMPARE(response.status, 200);
    const QJsonObject answer = answerOf(response);
    QCOMPARE(answer.value(QLatin1String("status")).toString(), status);
    QCOMPARE(m_gateway->balance(), balanceAfter);
    // The balance in the answer is compared only on success, and must be the one after charging,
    // written as a string.
    if (status == QLatin1String("0"))
        QCOMPARE(answer.value(QLatin1String("balance")).toString(), QString::number(balanceAfter));
    const QJsonArray list = answer.value(QLatin1String("list")).toArray();
    // A missing "list" also reads as an empty array, so failed requests and balance queries pass
    // here with or without the key.
    if (result.isEmpty()) {
        QVERIFY(list.isEmpty());
    } else {
        QCOMPARE(list.size(), 1);
        const QJsonObject element = list.first().toObject();
        QCOMPARE(element.value(QLatin1String("result")).toString(), result);
        QCOMPARE(element.value(QLatin1String("mobile")).toString(), QStringLiteral("123"));
        // Only the presence of an id is checked, since its value is not fixed.
        QVERIFY(!element.value(QLatin1String("mid")).toString().isEmpty());
    }
}

// Walks down the order of precedence: queued answers first, then the one for the number, then the
// one for every send, and normal handling last. All the scripts are set before the first request,
// so each answer shows which of them won.
void GatewayStandinTest::scriptedAnswersTakePrecedence()
{
    const quint16 port = m_gateway->port();
    m_gateway->enqueueAnswer(ScriptedAnswer::status(QStringLiteral("7")));
    m_gateway->enqueueAnswer(ScriptedAnswer::raw("not json"));
    m_gateway->setAnswerForMobile(QStringLiteral("111"), ScriptedAnswer::status(QStringLiteral("5")));
    m_gateway->setAnswerForEverySend(ScriptedAnswer::status(QStringLiteral("11")));

    // The queue answers the next requests in order, whatever they ask.
    QCOMPARE(statusOf(postGateway(port, sendBody(QStringLiteral("111")))), QStringLiteral("7"));
    // Compared as raw bytes because this answer is deliberately not JSON.
    QCOMPARE(postGateway(port, sendBody(QStringLiteral("111"))).body, QByteArray("not json"));
    // Then the number's own answer, every time, and the answer for every other send.
    QCOMPARE(statusOf(postGateway(port, sendBody(QStringLiteral("111")))), QStringLiteral("5"));
    QCOMPARE(statusOf(postGateway(port, sendBody(QStringLiteral("111")))), QStringLiteral("5"));
    QCOMPARE(statusOf(postGateway(port, sendBody(QStringLiteral("222")))), QStringLiteral("11"));
    // Balance queries are not sends.
    QCOMPARE(statusOf(postGateway(port, R"({"action":"balance","account":"acct01","password":"secret"})")),
             QStringLiteral("0"));
    // Passing nullopt removes the script, so the next send to 222 is handled normally and
    // succeeds.
    m_gateway->setAnswerForEverySend(std::nullopt);
    QCOMPARE(statusOf(postGateway(port, sendBody(QStringLiteral("222")))), QStringLiteral("0"));
    // Five scripted sends and one normal send have gone out by now, yet only one price is missing:
    // 100000 - 45 = 99955. Scripted answers therefore charge nothing.
    QCOMPARE(m_gateway->balance(), kAccount.balance - GatewayStandin::kPricePerMessage);

    // A dropped answer closes without a byte; an HTTP status other than 200 still carries the body.
    m_gateway->enqueueAnswer(ScriptedAnswer::dropped());
    m_gateway->enqueueAnswer(ScriptedAnswer::status(QStringLiteral("3")).withHttpStatus(500));
    // The status stays 0 because the connection ends before any head arrives.
    QCOMPARE(postGateway(port, sendBody(QStringLiteral("222"))).status, 0);
    const auto failed = postGateway(port, sendBody(QStringLiteral("222")));
    QCOMPARE(failed.status, 500);
    QCOMPARE(statusOf(failed), QStringLiteral("3"));
}

void GatewayStandinTest::recordsRequestsByteForByte()
{
    // The odd spelling, the double space and the trailing space are there on purpose: rawHead has
    // to keep them, while header() ignores case and trims the value. The 7 is the byte length of
    // {"a":1}.
    const QByteArray head = "POST /smsv2?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Odd-Case:  padded \r\n"
                            "content-length: 7\r\n\r\n";
    rawExchange(m_gateway->port(), head + "{\"a\":1}");

    // Waiting first ensures that requests() has an entry before first() is called on it.
    QVERIFY(m_gateway->waitForRequests(1, 20000));
    const auto request = m_gateway->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/smsv2?x=1"));
    QCOMPARE(request.rawHead, head);
    QCOMPARE(request.body, QByteArray("{\"a\":1}"));
    QCOMPARE(request.header("x-odd-case"), QByteArray("padded"));
    QCOMPARE(request.header("Content-Length"), QByteArray("7"));
    // An absent header is null, which tells it apart from one that is present but empty.
    QVERIFY(request.header("Accept").isNull());
}

// Requests sent one after the other on one connection are answered in turn until one says
// "Connection: close"; an answer scripted to close the connection ends it although it announced
// otherwise.
void GatewayStandinTest::connectionStaysOpenWhileTheClientKeepsIt()
{
    const auto request = [](const QByteArray& mobile, const QByteArray& extraHeader = {}) {
        const QByteArray body = sendBody(QString::fromLatin1(mobile));
        return "POST /smsv2 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeader +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // rawExchange() splits at the first blank line only, so with several answers on one connection
    // the later ones land in the body. Joining both parts restores the whole stream for counting.
    const auto wire = [](const muhe::test::RawResponse& response) {
        return response.head + response.body;
    };

    // All four requests leave in a single write. The third asks to close, so the fourth must go
    // unanswered: three answers, two of them announcing keep-alive.
    const QByteArray kept = wire(rawExchange(
        m_gateway->port(), request("1") + request("2") + request("3", "Connection: close\r\n") + request("4")));
    QCOMPARE(kept.count("HTTP/1.1 200 OK"), 3);
    QCOMPARE(kept.count("Connection: keep-alive\r\n"), 2);
    // The stream has to end with the tail of a complete send answer, which shows that the last
    // body was not cut off by the close.
    QVERIFY(kept.endsWith("\"}]}") && kept.contains("Connection: close\r\n"));

    m_gateway->enqueueAnswer(ScriptedAnswer::status(QStringLiteral("0")).thenClosed());
    const QByteArray closed = wire(rawExchange(m_gateway->port(), request("5") + request("6")));
    QCOMPARE(closed.count("HTTP/1.1 200 OK"), 1);
    QVERIFY(closed.contains("Connection: keep-alive\r\n"));

    const auto requests = m_gateway->requests();
    // Requests 4 and 6 followed a close and were never recorded, leaving 1, 2, 3 and 5. The first
    // three share a connection; index 3 is request 5, from the second exchange.
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(1).connection, requests.at(0).connection);
    QCOMPARE(requests.at(2).connection, requests.at(0).connection);
    QVERIFY(requests.at(3).connection != requests.at(0).connection);
}

void GatewayStandinTest::staticFiles_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("version file") << QByteArray("/soft/1.4/c/clt.ini") << 200 << QByteArray("[Update]\r\nNo=7\r\n");
    // The explicit length of 5 is needed because the bytes contain a NUL, at which a plain C
    // string would end after "MZ".
    QTest::newRow("binary with query") << QByteArray("/soft/1.4/c/cltupdate.exe?t=1") << 200
                                       << QByteArray("MZ\0\x01\xFF", 5);
    QTest::newRow("missing") << QByteArray("/soft/1.4/c/none.ini") << 404 << QByteArray();
    QTest::newRow("folder") << QByteArray("/soft/1.4") << 404 << QByteArray();
    // The target is sent exactly as written, with no client to resolve the dots first. The next
    // row hides the same dots behind percent-encoding.
    QTest::newRow("outside the root") << QByteArray("/../outside.txt") << 404 << QByteArray();
    QTest::newRow("outside, encoded") << QByteArray("/%2e%2e/outside.txt") << 404 << QByteArray();
}

void GatewayStandinTest::staticFiles()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The root is a subfolder, so that outside.txt can exist right beside it. A 404 for that file
    // then means the path was refused, not that the file was missing.
    const QString root = dir.filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/soft/1.4/c")));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(root + QStringLiteral("/soft/1.4/c/clt.ini"), "[Update]\r\nNo=7\r\n"));
    QVERIFY(write(root + QStringLiteral("/soft/1.4/c/cltupdate.exe"), QByteArray("MZ\0\x01\xFF", 5)));
    QVERIFY(write(dir.filePath(QStringLiteral("outside.txt")), "private"));
    m_gateway->setStaticRoot(root);

    const auto response = rawExchange(m_gateway->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    QCOMPARE(response.status, status);
    if (status == 200) {
        QCOMPARE(response.body, body);
        // The leading line break ties the match to the start of a header line.
        QVERIFY(response.head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    }
}

void GatewayStandinTest::stopEndsAPendingDelayedAnswer()
{
    m_gateway->enqueueAnswer(ScriptedAnswer::status(QStringLiteral("0")).withDelay(std::chrono::minutes(10)));
    muhe::test::RawResponse response;
    // A starting value that no exchange produces, so the final 0 must come from the client thread
    // having finished.
    response.status = -1;
    std::thread client([&] { response = postGateway(m_gateway->port(), sendBody(QStringLiteral("123"))); });
    // stop() may only run once the request has arrived; otherwise no delayed answer would be
    // pending and the test would prove nothing.
    QVERIFY(m_gateway->waitForRequests(1, 20000));

    m_gateway->stop();
    // The join has to come before reading `response`, which the client thread writes.
    client.join();

    QCOMPARE(response.status, 0); // closed without an answer
}

void GatewayStandinTest::program()
{
    m_gateway.reset();
    QProcess process;
    process.start(QStringLiteral(GATEWAY_STANDIN_PROGRAM),
                  {QStringLiteral("--account"), QStringLiteral("acct01"), QStringLiteral("--password"),
                   QStringLiteral("secret"), QStringLiteral("--fail-sends"), QStringLiteral("7")});
    QVERIFY(process.waitForStarted(20000));
    // The check macros return from the function on failure, so the guard is what ends the process
    // on those paths as well.
    const auto stopProcess = qScopeGuard([&] {
        process.terminate();
        process.waitForFinished(20000);
    });

    QByteArray output;
    // The line may arrive in pieces, so output is collected until a newline. The loop also ends
    // when nothing more comes in time or the process exits, and the match below then fails and
    // shows what was received.
    while (!output.contains('\n') && process.waitForReadyRead(20000))
        output += process.readAllStandardOutput();
    const auto match =
        QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\n")).match(QString::fromUtf8(output));
    QVERIFY2(match.hasMatch(), output.constData());
    const auto port = quint16(match.captured(1).toUInt());

    // The --fail-sends value comes back as the status of a send, while a balance query still
    // succeeds.
    QCOMPARE(statusOf(postGateway(port, sendBody(QStringLiteral("123")))), QStringLiteral("7"));
    QCOMPARE(statusOf(postGateway(port, R"({"action":"balance","account":"acct01","password":"secret"})")),
             QStringLiteral("0"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(GatewayStandinTest)
#include "tst_gatewaystandin.moc"
