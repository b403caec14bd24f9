#include "appfixture.h"
#include "erpstandin.h"
#include "gatewaystandin.h"
#include "serviceprocess.h"

#include "app/dailylog.h"
#include "data/writebackledger.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

const auto kPassword = QStringLiteral("Erp#2026");

// Reads up to the first line feed; empty after 30 s without one.
QByteArray readLine(int fd)
{
    QByteArray line;
    const QDeadlineTimer deadline(30000);
    char byte = 0;
    while (!line.endsWith('\n')) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0 || ::read(fd, &byte, 1) != 1)
            return {};
        line.append(byte);
    }
    return line;
}

QString todaysJournal(const AppFixture& app)
{
    const QByteArray bytes =
        app.readFile(QStringLiteral("SendSmsLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                     QStringLiteral(".txt"));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

// The service program on a prepared folder.
class ServiceProcess : public muhe::test::ServiceProcess {
public:
    ServiceProcess(const QString& appDir, const QString& runtimeDir, int stdoutFd = -1)
        : muhe::test::ServiceProcess(QStringLiteral(MUHE_SERVICE_PROGRAM), {appDir}, runtimeDir, stdoutFd)
    {}
};

} // namespace

class TestHeadlessService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runsUntilTerminated();
    void refusesToStart_data();
    void refusesToStart();
    void singleInstance();
    void closedStandardOutputLeavesTheServiceRunning();
    void killedBetweenAcceptanceAndWriteBackNeverResends();
    void frozenErpStillStopsInTime();
    void deeplyNestedAnswersAreNoJson();

private:
    void prepare(AppFixture& app, const QString& password, bool configDb = true);
    // The "send" requests the gateway received for the number, by their content.
    QStringList sentTo(const QString& mobile) const;
    int billstate(int smsId) const;

    QTemporaryDir m_erpData;
    QTemporaryDir m_runtime;
    std::unique_ptr<standin::ErpStandin> m_erp;
    std::unique_ptr<standin::GatewayStandin> m_gateway;
};

void TestHeadlessService::initTestCase()
{
    m_erp = std::make_unique<standin::ErpStandin>(m_erpData.path());
    QVERIFY(m_erp->start());
    m_erp->addLogin(QStringLiteral("sa"), kPassword);
    m_erp->createSystemDatabase(QStringLiteral("SYS"));
    m_erp->createAccountDatabase(QStringLiteral("ACC"), true);
    m_erp->addAccountSet(
        QStringLiteral("SYS"),
        m_erp->localAccountSet(1, QStringLiteral("总公司"), QStringLiteral("ACC"), QStringLiteral("sa"), kPassword));
    m_gateway = std::make_unique<standin::GatewayStandin>(
        standin::GatewayAccount{QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), 100000});
    QVERIFY(m_gateway->start());
}

void TestHeadlessService::prepare(AppFixture& app, const QString& password, bool configDb)
{
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Endpoints]\r\nGateway=%1\r\n").arg(m_gateway->url()).toUtf8());
    if (!configDb)
        return;
    app.createConfigDatabase(m_erp->port(), password);
}

QStringList TestHeadlessService::sentTo(const QString& mobile) const
{
    QStringList contents;
    for (const auto& request : m_gateway->requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("action")).toString() == QLatin1String("send") &&
            body.value(QStringLiteral("mobile")).toString() == mobile)
            contents << body.value(QStringLiteral("content")).toString();
    }
    return contents;
}

int TestHeadlessService::billstate(int smsId) const
{
    for (const auto& row : m_erp->queue(QStringLiteral("ACC"))) {
        if (row.smsid == smsId)
            return row.billstate;
    }
    return -1;
}

void TestHeadlessService::runsUntilTerminated()
{
    m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000001"), QStringLiteral("无窗口也能发送"), 1);
    // A content that would write a forged second line, were its line breaks and tabs written raw.
    const QString forged = QStringLiteral("您好\r\n状态：成功[99]\t类别：发短信\t说明：伪造");
    m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000002"), forged, 2);
    AppFixture app;
    prepare(app, kPassword);
    ServiceProcess service(app.dir.path(), m_runtime.path());

    QVERIFY(service.waitForOutput(QStringLiteral("说明：启动服务！")));
    QVERIFY2(service.waitForOutput(QStringLiteral("号码：13800000001\t内容：无窗口也能发送\t说明：\r\n")),
             qPrintable(service.output));
    QVERIFY2(service.waitForOutput(QStringLiteral(
                 R"(号码：13800000002	内容：您好\r\n状态：成功[99]\t类别：发短信\t说明：伪造	说明：)")),
             qPrintable(service.output));
    service.process.terminate();
    QCOMPARE(service.finish(), 0);
    QVERIFY(service.output.contains(QStringLiteral("说明：停止服务！")));
    QVERIFY(service.output.startsWith(QStringLiteral("状态：启动[1]\t类别：发短信\t时间：")));

    // Standard output carries each row's file line; the file has the byte-order marks as well.
    QByteArray expected;
    for (const QString& line : service.output.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QString withEnd = line + QStringLiteral("\r\n");
        expected.append("\xFF\xFE", 2).append(reinterpret_cast<const char*>(withEnd.utf16()), withEnd.size() * 2);
    }
    QCOMPARE(app.readFile(QStringLiteral("SendSmsLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                          QStringLiteral(".txt")),
             expected);
    QCOMPARE(m_erp->queue(QStringLiteral("ACC")).first().billstate, 1);
    // One line per row; the gateway got the text exactly as stored.
    for (const QString& line : service.output.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(QStringLiteral("状态：")) && !line.startsWith(QStringLiteral("状态：成功[99]")),
                 qPrintable(line));
    QCOMPARE(sentTo(QStringLiteral("13800000002")), QStringList{forged});
}

void TestHeadlessService::refusesToStart_data()
{
    QTest::addColumn<bool>("configDb");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("byOption"); // the folder given as --app-dir=DIR
    QTest::newRow("no configuration file")
        << false << kPassword << QStringLiteral("短信助理数据库配置文件丢失！") << false;
    QTest::newRow("wrong password") << true << QStringLiteral("wrong")
                                    << QStringLiteral("数据库登陆密码错误，请重新输入！") << false;
    QTest::newRow("wrong password, --app-dir")
        << true << QStringLiteral("wrong") << QStringLiteral("数据库登陆密码错误，请重新输入！") << true;
}

void TestHeadlessService::refusesToStart()
{
    QFETCH(bool, configDb);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, byOption);
    AppFixture app;
    prepare(app, password, configDb);
    ServiceProcess service((byOption ? QStringLiteral("--app-dir=") : QString()) + app.dir.path(), m_runtime.path());
    QCOMPARE(service.finish(), 1);
    QVERIFY(service.errors.contains(message));
    QVERIFY(service.output.isEmpty());
}

void TestHeadlessService::singleInstance()
{
    AppFixture app;
    prepare(app, kPassword);
    ServiceProcess first(app.dir.path(), m_runtime.path());
    QVERIFY(first.waitForOutput(QStringLiteral("说明：启动服务！")));

    ServiceProcess second(app.dir.path(), m_runtime.path());
    QCOMPARE(second.finish(), 1);
    QVERIFY(second.errors.contains(QStringLiteral("软件已启动，不能重复启动！")));

    // MoreSoft allows a second one.
    app.writeFile(
        QStringLiteral("config.ini"),
        QStringLiteral("[Other]\r\nMoreSoft=1\r\n[Endpoints]\r\nGateway=%1\r\n").arg(m_gateway->url()).toUtf8());
    ServiceProcess third(app.dir.path(), m_runtime.path());
    QVERIFY(third.waitForOutput(QStringLiteral("说明：启动服务！")));

    for (ServiceProcess* service : {&first, &third}) {
        ::kill(pid_t(service->process.processId()), SIGINT);
        QCOMPARE(service->finish(), 0);
    }
}

// An ERP that stops answering fails the statement under way after the query time-out (shortened
// here in config.ini), which closes the worker's connection, and holds the worker in its next
// login (given two minutes here); SIGTERM still ends the process within 20 seconds.
void TestHeadlessService::frozenErpStillStopsInTime()
{
    AppFixture app;
    prepare(app, kPassword);
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Endpoints]\r\nGateway=%1\r\n[Erp]\r\nQueryTimeout=1\r\nLoginTimeout=120\r\n")
                      .arg(m_gateway->url())
                      .toUtf8());
    m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000077"), QStringLiteral("冻结之前"));
    ServiceProcess service(app.dir.path(), m_runtime.path());
    // Once this message is out, the worker has a connection to the account set's database.
    QVERIFY2(service.waitForOutput(QStringLiteral("号码：13800000077")), qPrintable(service.output));

    const int heldBefore = m_erp->heldRequests();
    m_erp->setFrozen(true);
    // The statement held first (the account set's lock released after the send, or the next
    // step's read) times out and its connection goes; the next step's login waits for the
    // frozen server.
    QTRY_VERIFY_WITH_TIMEOUT(m_erp->heldRequests() >= heldBefore + 2, 20000);

    QElapsedTimer measured;
    measured.start();
    service.process.terminate();
    const QDeadlineTimer deadline(20000);
    const bool finished = service.process.waitForFinished(int(deadline.remainingTime()));
    qInfo("the service ended %lld ms after SIGTERM", measured.elapsed());
    m_erp->setFrozen(false);
    QVERIFY(finished);
    QCOMPARE(service.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process.exitCode(), 0);
}

void TestHeadlessService::closedStandardOutputLeavesTheServiceRunning()
{
    AppFixture app;
    prepare(app, kPassword);
    int pipe[2];
    QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    ServiceProcess service(app.dir.path(), m_runtime.path(), pipe[1]);
    ::close(pipe[1]);
    // What `| head -n 1` does: read the first line, then close the pipe.
    const QByteArray line = readLine(pipe[0]);
    ::close(pipe[0]);
    QVERIFY2(line.startsWith("状态：启动[1]"), line.constData());

    // The second goes out only after the first one's row has been printed into the closed pipe.
    const int first = m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000011"), QStringLiteral("读者已走"));
    const int second = m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000012"), QStringLiteral("照发"));
    QTRY_COMPARE_WITH_TIMEOUT(billstate(second), 1, 30000);
    QCOMPARE(billstate(first), 1);
    QCOMPARE(service.process.state(), QProcess::Running);

    service.process.terminate();
    QCOMPARE(service.finish(), 0);
    // The journal file has every row, the stop included.
    const QString journal = todaysJournal(app);
    QVERIFY(journal.contains(QStringLiteral("号码：13800000012\t内容：照发\t")));
    QVERIFY(journal.contains(QStringLiteral("说明：停止服务！")));
}

void TestHeadlessService::killedBetweenAcceptanceAndWriteBackNeverResends()
{
    const QString mobile = QStringLiteral("13800000021");
    const int smsId = m_erp->enqueue(QStringLiteral("ACC"), mobile, QStringLiteral("杀掉进程也只发一次"));
    AppFixture app;
    prepare(app, kPassword);
    const QString ledger = app.file(QString::fromLatin1(kWriteBackLedgerFile));

    // The stand-ins are shared with the other tests: whatever happens, they are released.
    const auto release = qScopeGuard([this] {
        m_gateway->holdSends(false);
        m_erp->setDelayMs(0);
    });
    m_gateway->holdSends(true);
    {
        ServiceProcess first(app.dir.path(), m_runtime.path());
        QTRY_COMPARE_WITH_TIMEOUT(sentTo(mobile).size(), 1, 30000);
        // The ERP stops answering before the gateway accepts, so the write-back cannot finish; the
        // process is killed once the acceptance is on disk, in the middle of the write-back.
        m_erp->setDelayMs(10 * 60 * 1000);
        m_gateway->holdSends(false);
        QTRY_COMPARE_WITH_TIMEOUT(WriteBackLedger(ledger).entries().size(), 1, 30000);
        first.process.kill();
        QVERIFY(first.process.waitForFinished(30000));
        m_erp->setDelayMs(0);
    }
    QCOMPARE(billstate(smsId), 0);

    ServiceProcess second(app.dir.path(), m_runtime.path());
    QVERIFY2(second.waitForOutput(
                 QStringLiteral("号码：%1\t内容：杀掉进程也只发一次\t说明：此前已发送，现已补回写ERP").arg(mobile)),
             qPrintable(second.output));
    second.process.terminate();
    QCOMPARE(second.finish(), 0);

    QCOMPARE(sentTo(mobile).size(), 1);
    QCOMPARE(billstate(smsId), 1);
    QVERIFY(WriteBackLedger(ledger).entries().isEmpty());
}

// A gateway answering brackets nested 500,000 deep, to the balance query at the start and to a
// send: each is an answer that is not JSON, no crash. (Two runs, because a failed balance query
// holds the worker until its next minute mark.)
void TestHeadlessService::deeplyNestedAnswersAreNoJson()
{
    const auto deep = standin::ScriptedAnswer::raw(QByteArray(500000, '['));
    AppFixture app;
    prepare(app, kPassword);
    const QString ledger = app.file(QString::fromLatin1(kWriteBackLedgerFile));

    const qsizetype requestsBefore = m_gateway->requests().size();
    m_gateway->enqueueAnswer(deep); // the first request: the balance query at the start
    {
        ServiceProcess service(app.dir.path(), m_runtime.path());
        QVERIFY2(service.waitForOutput(QStringLiteral("说明：启动服务！")), qPrintable(service.errors));
        const QJsonObject first = QJsonDocument::fromJson(m_gateway->requests().value(requestsBefore).body).object();
        QCOMPARE(first.value(QStringLiteral("action")).toString(), QStringLiteral("balance"));
        QCOMPARE(service.process.state(), QProcess::Running);
        service.process.terminate();
        QCOMPARE(service.finish(), 0);
    }
    QCOMPARE(app.errorLogText().count(QStringLiteral("短信网关应答不是JSON对象")), 1);

    const QString mobile = QStringLiteral("13800000031");
    m_gateway->setAnswerForMobile(mobile, deep);
    const int smsId = m_erp->enqueue(QStringLiteral("ACC"), mobile, QStringLiteral("嵌套五十万层"));
    // Whatever happens, later tests' services do not meet this row again.
    const auto release = qScopeGuard([this, smsId] {
        m_erp->exec(QStringLiteral("ACC"), QStringLiteral("update oa_sms set billstate=1 where smsid=%1").arg(smsId));
    });
    ServiceProcess service(app.dir.path(), m_runtime.path());
    QVERIFY2(service.waitForOutput(QStringLiteral("号码：%1\t内容：嵌套五十万层\t说明：未知\r\n").arg(mobile)),
             qPrintable(service.output + service.errors));
    QVERIFY(service.output.contains(QStringLiteral("状态：失败[")));
    QCOMPARE(service.process.state(), QProcess::Running);
    service.process.terminate();
    QCOMPARE(service.finish(), 0);

    QCOMPARE(billstate(smsId), 0); // pending, as after any answer that is not JSON
    QVERIFY(!QFile::exists(ledger) || WriteBackLedger(ledger).entries().isEmpty());
    QVERIFY(app.errorLogText().count(QStringLiteral("短信网关应答不是JSON对象")) >= 2);
}

QTEST_GUILESS_MAIN(TestHeadlessService)
#include "tst_headlessservice.moc"
