// Two service programs with MoreSoft=1, each with a folder of its own as on two machines, against
// one ERP and one gateway: the account-set locks in the ERP keep every message to one send.

#include "appfixture.h"
#include "configuredstandins.h"
#include "erpstandin.h"
#include "gatewaystandin.h"
#include "serviceprocess.h"

#include "data/erp/writebackledger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::ServiceProcess;

namespace {

const auto kPassword = QStringLiteral("Erp#2026");
constexpr int kAccountSets = 4;
constexpr int kMessages = 40;
const auto kSent = QStringLiteral("状态：成功");

} // namespace

class TestSeveralInstances : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void everyMessageSentOnce_data();
    void everyMessageSentOnce();
    void killedInstanceHandsOver();
    void killedInABurstLosesNothing_data();
    void killedInABurstLosesNothing();

private:
    // config.ini with MoreSoft=1 and `dispatch` as its [Dispatch] section, and srvdbcfg.db.
    void prepare(AppFixture& app, const QString& dispatch = QString()) const;
    void writeConfig(AppFixture& app, const QString& dispatch) const;
    std::unique_ptr<ServiceProcess> start(const AppFixture& app) const;
    // Two services on folders of their own, both started.
    std::pair<std::unique_ptr<ServiceProcess>, std::unique_ptr<ServiceProcess>>
    startTwo(AppFixture& first, AppFixture& second, const QString& dispatch = QString()) const;
    // Fills the queues with messages to distinct numbers; returns the numbers.
    QStringList enqueue();
    int pendingRows() const;
    // The day's journal file as text.
    static QString todaysJournal(const AppFixture& app);
    // The gateway's "send" requests per number, in arrival order of the first one.
    QMap<QString, int> sendsPerNumber(qsizetype firstRequests = -1) const;
    // Every number was sent once, but for at most one sent twice: the one the killed instance had
    // sent (among the first `requestsAtKill` requests) and not journaled as sent.
    // Every number sent once, but for at most `inFlight` the killed service had sent and not yet
    // entered as sent, which go out once more.
    void sentOnceButTheOneInFlight(const QStringList& numbers, qsizetype requestsAtKill, int inFlight,
                                   const QString& victimOutput) const;

    QTemporaryDir m_erpData;
    QTemporaryDir m_runtime;
    std::unique_ptr<standin::ErpStandin> m_erp;
    std::unique_ptr<standin::GatewayStandin> m_gateway;
    int m_nextNumber = 0;
};

void TestSeveralInstances::initTestCase()
{
    m_erp = std::make_unique<standin::ErpStandin>(m_erpData.path());
    QVERIFY(m_erp->start());
    m_erp->addLogin(QStringLiteral("sa"), kPassword);
    m_erp->createSystemDatabase(QStringLiteral("SYS"));
    for (int i = 1; i <= kAccountSets; ++i) {
        QVERIFY(muhe::test::addAccountSetDatabase(*m_erp, QStringLiteral("SYS"), i, QStringLiteral("账套%1").arg(i),
                                                  QStringLiteral("ACC%1").arg(i), QStringLiteral("sa"), kPassword,
                                                  i % 2 == 1));
    }
    m_gateway = std::make_unique<standin::GatewayStandin>(muhe::test::configuredGatewayAccount());
    QVERIFY(m_gateway->start());
}

void TestSeveralInstances::init()
{
    m_gateway->clearRequests();
}

void TestSeveralInstances::writeConfig(AppFixture& app, const QString& dispatch) const
{
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Other]\r\nMoreSoft=1\r\n[Endpoints]\r\nGateway=%1\r\n[Dispatch]\r\n%2")
                      .arg(m_gateway->url(), dispatch)
                      .toUtf8());
}

void TestSeveralInstances::prepare(AppFixture& app, const QString& dispatch) const
{
    writeConfig(app, dispatch);
    app.createConfigDatabase(m_erp->port(), kPassword);
}

std::unique_ptr<ServiceProcess> TestSeveralInstances::start(const AppFixture& app) const
{
    // Ten times faster: a polling step every 0.2 s of real time.
    return std::make_unique<ServiceProcess>(
        QStringLiteral(MUHE_FAST_SERVICE_PROGRAM),
        QStringList{QStringLiteral("--clock-scale"), QStringLiteral("10"), app.dir.path()}, m_runtime.path());
}

QStringList TestSeveralInstances::enqueue()
{
    QStringList numbers;
    for (int i = 0; i < kMessages; ++i) {
        const QString number = QStringLiteral("1390000%1").arg(++m_nextNumber, 4, 10, QLatin1Char('0'));
        m_erp->enqueue(QStringLiteral("ACC%1").arg(i % kAccountSets + 1), number, QStringLiteral("第%1条").arg(i));
        numbers << number;
    }
    return numbers;
}

QString TestSeveralInstances::todaysJournal(const AppFixture& app)
{
    const QByteArray bytes =
        app.readFile(QStringLiteral("SendSmsLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                     QStringLiteral(".txt"));
    // UTF-16 with a byte-order mark before every line.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
        .remove(QChar(0xFEFF));
}

int TestSeveralInstances::pendingRows() const
{
    int pending = 0;
    for (int i = 1; i <= kAccountSets; ++i) {
        for (const auto& row : m_erp->queue(QStringLiteral("ACC%1").arg(i)))
            pending += row.billstate == 0 ? 1 : 0;
    }
    return pending;
}

QMap<QString, int> TestSeveralInstances::sendsPerNumber(qsizetype firstRequests) const
{
    QMap<QString, int> sends;
    const auto requests = m_gateway->requests();
    for (qsizetype i = 0; i < requests.size() && (firstRequests < 0 || i < firstRequests); ++i) {
        const QJsonObject body = QJsonDocument::fromJson(requests[i].body).object();
        if (body.value(QStringLiteral("action")).toString() == QLatin1String("send"))
            ++sends[body.value(QStringLiteral("mobile")).toString()];
    }
    return sends;
}

void TestSeveralInstances::sentOnceButTheOneInFlight(const QStringList& numbers, qsizetype requestsAtKill, int inFlight,
                                                     const QString& victimOutput) const
{
    const QMap<QString, int> sends = sendsPerNumber();
    const QMap<QString, int> sendsBeforeKill = sendsPerNumber(requestsAtKill);
    QStringList twice;
    for (const QString& number : numbers) {
        QVERIFY2(sends.value(number) == 1 || sends.value(number) == 2,
                 qPrintable(QStringLiteral("%1 sent %2 times").arg(number).arg(sends.value(number))));
        if (sends.value(number) == 2)
            twice << number;
    }
    QVERIFY2(twice.size() <= inFlight, qPrintable(twice.join(u' ')));
    for (const QString& number : std::as_const(twice)) {
        QCOMPARE(sendsBeforeKill.value(number), 1);
        QVERIFY(!victimOutput.contains(QStringLiteral("号码：%1").arg(number) + u'\t'));
    }
}

std::pair<std::unique_ptr<ServiceProcess>, std::unique_ptr<ServiceProcess>>
TestSeveralInstances::startTwo(AppFixture& first, AppFixture& second, const QString& dispatch) const
{
    prepare(first, dispatch);
    prepare(second, dispatch);
    auto one = start(first);
    auto two = start(second);
    const auto started = [](ServiceProcess& service) {
        return service.waitForOutput(QStringLiteral("说明：启动服务！"));
    };
    if (!started(*one) || !started(*two))
        return {};
    return {std::move(one), std::move(two)};
}

void TestSeveralInstances::everyMessageSentOnce_data()
{
    QTest::addColumn<QString>("dispatch");
    QTest::addColumn<bool>("bothTakeAShare");
    QTest::newRow("one row per visit") << QString() << true;
    // A burst may empty every queue before the other instance looks.
    QTest::newRow("bursts, sixteen in flight") << QStringLiteral("RowsPerVisit=1000\r\n") << false;
}

void TestSeveralInstances::everyMessageSentOnce()
{
    QFETCH(QString, dispatch);
    QFETCH(bool, bothTakeAShare);
    AppFixture first;
    AppFixture second;
    const auto [one, two] = startTwo(first, second, dispatch);
    QVERIFY(one && two);

    const QStringList numbers = enqueue();
    QTRY_COMPARE_WITH_TIMEOUT(pendingRows(), 0, 120000);
    for (ServiceProcess* service : {one.get(), two.get()}) {
        service->process.terminate();
        QCOMPARE(service->finish(), 0);
    }

    const QMap<QString, int> sends = sendsPerNumber();
    for (const QString& number : numbers)
        QVERIFY2(sends.value(number) == 1,
                 qPrintable(QStringLiteral("%1 sent %2 times").arg(number).arg(sends.value(number))));
    const qsizetype sentByOne = one->output.count(kSent);
    const qsizetype sentByTwo = two->output.count(kSent);
    QCOMPARE(sentByOne + sentByTwo, qsizetype{kMessages});
    // Both took their share; a skipped account set is not an error.
    QVERIFY(!bothTakeAShare || (sentByOne > 0 && sentByTwo > 0));
    for (ServiceProcess* service : {one.get(), two.get()})
        QVERIFY2(!service->output.contains(QStringLiteral("读取数据错误")), qPrintable(service->output));
}

// The survivor takes over the killed one's account sets as soon as the ERP has ended its session.
// The one message that may go out twice is one whose gateway answer the killed instance had not
// yet recorded (written back or entered in its ledger) when it died: its first send came before
// the kill, and the killed instance never journaled it as sent.
void TestSeveralInstances::killedInstanceHandsOver()
{
    AppFixture first;
    AppFixture second;
    const auto [victim, survivor] = startTwo(first, second);
    QVERIFY(victim && survivor);

    const QStringList numbers = enqueue();
    QTRY_VERIFY_WITH_TIMEOUT((victim->readAvailable(), victim->output.count(kSent) >= 5), 60000);
    victim->process.kill();
    QVERIFY(victim->process.waitForFinished(30000));
    victim->readAvailable();
    const qsizetype requestsAtKill = m_gateway->requests().size();

    QTRY_COMPARE_WITH_TIMEOUT(pendingRows(), 0, 120000);
    survivor->process.terminate();
    QCOMPARE(survivor->finish(), 0);

    sentOnceButTheOneInFlight(numbers, requestsAtKill, 1, victim->output);
    if (QTest::currentTestFailed())
        return;
    // The victim's ledger names at most that message.
    const QList<LedgerEntry> left = WriteBackLedger(first.file(QString::fromLatin1(kWriteBackLedgerFile))).entries();
    QVERIFY(left.size() <= 1);
    QVERIFY(survivor->output.count(kSent) > 0);
}

void TestSeveralInstances::killedInABurstLosesNothing_data()
{
    QTest::addColumn<int>("inFlight");
    QTest::newRow("one send after the other") << 1;
    QTest::newRow("sixteen in flight") << 16;
}

// A service killed in the middle of a burst and started again: every message goes out, none twice
// but at most the ones in flight (those the gateway may have accepted when the process died, which
// the killed service never journaled). The day's file holds every row the killed service printed.
void TestSeveralInstances::killedInABurstLosesNothing()
{
    QFETCH(int, inFlight);
    AppFixture app;
    // On the service's clock, ten times faster, MaxRate=5 is 50 messages a second: slow enough to
    // find the burst under way.
    prepare(app, QStringLiteral("RowsPerVisit=1000\r\nMaxRate=5\r\nInFlight=%1\r\n").arg(inFlight));
    QStringList numbers;
    for (int round = 0; round < 3; ++round)
        numbers += enqueue();

    auto victim = start(app);
    QTRY_VERIFY_WITH_TIMEOUT((victim->readAvailable(), victim->output.count(kSent) >= 10), 60000);
    victim->process.kill();
    QVERIFY(victim->process.waitForFinished(30000));
    victim->readAvailable();
    const qsizetype requestsAtKill = m_gateway->requests().size();
    QVERIFY2(pendingRows() > 0, "the burst ended before the kill");
    const QString journalAtKill = todaysJournal(app);

    writeConfig(app, QStringLiteral("RowsPerVisit=1000\r\n"));
    auto again = start(app);
    QTRY_COMPARE_WITH_TIMEOUT(pendingRows(), 0, 120000);
    again->process.terminate();
    QCOMPARE(again->finish(), 0);

    sentOnceButTheOneInFlight(numbers, requestsAtKill, inFlight, victim->output);
    if (QTest::currentTestFailed())
        return;
    // Every row the killed service printed is a line of the day's file, in the same order; the file
    // may have one more, written just before the process died on its way to print it.
    QVERIFY(!victim->output.isEmpty());
    QVERIFY(journalAtKill.startsWith(victim->output));
    QVERIFY(journalAtKill.mid(victim->output.size()).count(QLatin1Char('\n')) <= 1);
    // Each message is journaled once as sent, or as written back after the restart; but for the
    // one whose write-back had just succeeded when the process died.
    const qsizetype journaled = victim->output.count(kSent) + again->output.count(kSent) +
                                again->output.count(QStringLiteral("此前已发送，现已补回写ERP"));
    QVERIFY2(journaled == numbers.size() || journaled == numbers.size() - 1, qPrintable(QString::number(journaled)));
}

QTEST_GUILESS_MAIN(TestSeveralInstances)
#include "tst_severalinstances.moc"
