// What the service program tells systemd through NOTIFY_SOCKET: the notifier's decisions on a
// manual clock, then the service program itself against the stand-ins, with a datagram socket of
// the test's as systemd's.

#include "appfixture.h"
#include "configuredstandins.h"
#include "erpstandin.h"
#include "gatewaystandin.h"
#include "notifysocket.h"
#include "serviceprocess.h"
#include "tricklingserver.h"

#include "app/clock.h"
#include "headless/servicemanagernotifier.h"

#include <QTemporaryDir>

#include <QTest>
#include <csignal>

#include <memory>

using namespace muhe;
using muhe::test::addConfiguredErp;
using muhe::test::AppFixture;
using muhe::test::configuredGatewayAccount;
using muhe::test::NotifySocket;
using muhe::test::ServiceProcess;
using namespace std::chrono_literals;

namespace {

const auto kPassword = QStringLiteral("Erp#2026");
constexpr auto kWatchdogTimeout = 2000ms; // a ping every second
constexpr auto kWorkerBound = 10s;

// The notifier on a manual clock, keeping what it sends.
struct NotifierFixture {
    NotifierFixture()
        : notifier(app.context, clock, kWatchdogTimeout, [this](const QByteArray& message) {
            sent.append(message);
            return true;
        })
    {
        app.context.ServiceText = QStringLiteral("已启动服务");
        app.context.GwStateText = QStringLiteral("发送中");
        app.context.BalanceText = QStringLiteral("100");
    }

    // A started service whose worker has written its start row.
    void startWorker()
    {
        app.context.WorkerAlive.starting(clock, kWorkerBound);
        app.context.WorkerAlive.renew(clock);
        notifier.startFinished();
    }
    // Ticks once a second for `duration`, the worker renewing at every tick when `workerAlive`.
    void run(std::chrono::milliseconds duration, bool workerAlive)
    {
        for (auto passed = 0ms; passed < duration; passed += 1000ms) {
            clock.advance(1000ms);
            if (workerAlive)
                app.context.WorkerAlive.renew(clock);
            notifier.tick();
        }
    }
    QList<QByteArray> takeSent() { return std::exchange(sent, {}); }

    AppFixture app;
    ManualClock clock;
    QList<QByteArray> sent;
    ServiceManagerNotifier notifier;
};

QByteArray statusOf(const QList<QByteArray>& messages)
{
    QByteArray status;
    for (const QByteArray& message : messages) {
        for (const QByteArray& line : message.split('\n')) {
            if (line.startsWith("STATUS="))
                status = line.mid(7);
        }
    }
    return status;
}

// The remaining count of a status text.
QByteArray remainingOf(const QByteArray& status)
{
    const QByteArray marker = QStringLiteral("剩余(").toUtf8();
    const qsizetype start = status.indexOf(marker) + marker.size();
    return status.mid(start, status.indexOf(')', start) - start);
}

// An ERP stand-in whose system database SYS lists the account set 总公司, a gateway stand-in, and
// an application folder pointing at both.
struct Standins {
    // The account set's database on the ERP stand-in, or at `accountSetServer`; `erpSettings`
    // are lines of config.ini's [Erp].
    bool start(const QString& erpSettings = {}, quint16 accountSetServer = 0)
    {
        if (!erp.start() || !gateway.start())
            return false;
        if (!addConfiguredErp(erp, kPassword,
                              accountSetServer != 0 ? QStringLiteral("127.0.0.1,%1").arg(accountSetServer) : QString()))
            return false;
        app.writeFile(
            QStringLiteral("config.ini"),
            QStringLiteral("[Endpoints]\r\nGateway=%1\r\n[Erp]\r\n%2").arg(gateway.url(), erpSettings).toUtf8());
        app.createConfigDatabase(erp.port(), kPassword);
        return true;
    }

    QTemporaryDir erpData;
    standin::ErpStandin erp{erpData.path()};
    standin::GatewayStandin gateway{configuredGatewayAccount()};
    AppFixture app;
};

// The service program on a prepared folder, talking to `socket` with a watchdog of two seconds.
std::unique_ptr<ServiceProcess> startService(const QString& program, const QStringList& arguments,
                                             const QString& runtimeDir, const NotifySocket& socket)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), socket.path());
    environment.insert(QStringLiteral("WATCHDOG_USEC"),
                       QString::number(std::chrono::microseconds(kWatchdogTimeout).count()));
    return std::make_unique<ServiceProcess>(program, arguments, runtimeDir, -1, environment);
}

} // namespace

class TestServiceManagerNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readiness_data();
    void readiness();
    void statusFollowsThePanelsAtMostEveryFiveSeconds();
    void statusCannotCarryAssignmentsOfItsOwn();
    void watchdogPingsOnlyWhileTheWorkerComesRound();
    void stoppingIsTheLastWord();
    void reloadIsSaidAndTheWatchdogGoesOn();
    void statusNamesWhatCannotBeReached();

    void serviceProgramTellsSystemd();
    void workerHeldBeyondItsBoundsGetsNoPings();

private:
    QTemporaryDir m_runtime;
};

void TestServiceManagerNotifier::readiness_data()
{
    QTest::addColumn<bool>("startFinished");
    QTest::addColumn<bool>("workerStarted");
    QTest::addColumn<bool>("startRowWritten");
    QTest::addColumn<bool>("ready");
    QTest::newRow("still starting") << false << true << true << false;
    QTest::newRow("worker before its start row") << true << true << false << false;
    QTest::newRow("worker past its start row") << true << true << true << true;
    // Incomplete gateway settings start no worker: the service runs all the same, saying so.
    QTest::newRow("no worker") << true << false << false << true;
}

void TestServiceManagerNotifier::readiness()
{
    QFETCH(bool, startFinished);
    QFETCH(bool, workerStarted);
    QFETCH(bool, startRowWritten);
    QFETCH(bool, ready);
    NotifierFixture f;
    if (workerStarted)
        f.app.context.WorkerAlive.starting(f.clock, kWorkerBound);
    if (startRowWritten)
        f.app.context.WorkerAlive.renew(f.clock);
    if (startFinished)
        f.notifier.startFinished();
    f.run(3000ms, false);
    const QList<QByteArray> sent = f.takeSent();
    QCOMPARE(!sent.isEmpty(), ready);
    if (ready) {
        QCOMPARE(sent.first(), QByteArrayLiteral("READY=1\nSTATUS=") +
                                   QStringLiteral("账套： 状态：已启动服务(发送中)剩余(100)条").toUtf8());
        QVERIFY(sent.contains("WATCHDOG=1"));
    }
}

void TestServiceManagerNotifier::statusFollowsThePanelsAtMostEveryFiveSeconds()
{
    NotifierFixture f;
    f.startWorker();
    f.run(1000ms, true);
    f.takeSent();

    f.app.context.CurAccountName = QStringLiteral("总公司");
    f.run(4000ms, true);
    QCOMPARE(statusOf(f.takeSent()), QByteArray()); // four seconds after the last one
    f.run(1000ms, true);
    QCOMPARE(statusOf(f.takeSent()), QStringLiteral("账套：总公司 状态：已启动服务(发送中)剩余(100)条").toUtf8());

    f.app.context.CurAccountName = QStringLiteral("分公司");
    f.app.context.CurAccountName = QStringLiteral("总公司"); // back before anyone looked
    f.run(10000ms, true);
    QCOMPARE(statusOf(f.takeSent()), QByteArray());

    f.app.context.BalanceText = QStringLiteral("99");
    f.run(5000ms, true);
    QCOMPARE(statusOf(f.takeSent()), QStringLiteral("账套：总公司 状态：已启动服务(发送中)剩余(99)条").toUtf8());
}

void TestServiceManagerNotifier::statusCannotCarryAssignmentsOfItsOwn()
{
    // An account set's name comes from the ERP's xt_sysinfo: a line feed in it must not become an
    // assignment of its own (MAINPID= would point systemd at another process).
    NotifierFixture f;
    f.app.context.CurAccountName = QStringLiteral("总公司\nMAINPID=1\nREADY=1");
    f.startWorker();
    f.run(1000ms, true);
    const QList<QByteArray> sent = f.takeSent();
    QVERIFY(!sent.isEmpty());
    const QList<QByteArray> lines = sent.first().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1),
             QStringLiteral(R"(STATUS=账套：总公司\nMAINPID=1\nREADY=1 状态：已启动服务(发送中)剩余(100)条)").toUtf8());
}

void TestServiceManagerNotifier::watchdogPingsOnlyWhileTheWorkerComesRound()
{
    NotifierFixture f;
    f.startWorker();
    f.run(5000ms, true);
    QCOMPARE(f.takeSent().count("WATCHDOG=1"), 5);

    // Held somewhere: pings go on until its bound has passed, then one trigger and silence.
    f.run(kWorkerBound + 5000ms, false);
    QList<QByteArray> sent = f.takeSent();
    QCOMPARE(sent.count("WATCHDOG=1"), 10);
    QCOMPARE(sent.size(), 11);
    QCOMPARE(sent.last(), QStringLiteral("STATUS=状态：发送线程无响应，等待重新启动\nWATCHDOG=trigger").toUtf8());
    QVERIFY(
        f.app.errorLogText().contains(QStringLiteral("[watchdog_10006] [0_0_-1] 发送线程已超过 10 秒未回到其循环")));

    // Back after all: pings again, and the panels' status in place of the trigger's.
    f.run(5000ms, true);
    sent = f.takeSent();
    QCOMPARE(sent.count("WATCHDOG=1"), 5);
    QCOMPARE(statusOf(sent), QStringLiteral("账套： 状态：已启动服务(发送中)剩余(100)条").toUtf8());

    // A worker that ended as asked leaves nothing to wait for: the process is still watched.
    f.app.context.WorkerAlive.ended();
    f.run(kWorkerBound + 5000ms, false);
    sent = f.takeSent();
    QCOMPARE(sent.count("WATCHDOG=1"), 15);
    QCOMPARE(sent.size(), 15);
}

void TestServiceManagerNotifier::stoppingIsTheLastWord()
{
    NotifierFixture f;
    f.startWorker();
    f.run(2000ms, true);
    f.takeSent();
    f.notifier.stopping();
    f.app.context.BalanceText = QStringLiteral("0");
    f.run(kWorkerBound + 5000ms, false);
    QCOMPARE(f.takeSent(), QList<QByteArray>{QStringLiteral("STOPPING=1\nSTATUS=正在停止服务，请稍候......").toUtf8()});
}

void TestServiceManagerNotifier::reloadIsSaidAndTheWatchdogGoesOn()
{
    NotifierFixture f;
    f.startWorker();
    f.run(2000ms, true);
    f.takeSent();
    f.notifier.reloading();
    QCOMPARE(f.takeSent(),
             QList<QByteArray>{QStringLiteral("RELOADING=1\nSTATUS=正在重新读取配置，请稍候......").toUtf8()});
    // The worker stops and a new one starts later: the process is watched all along.
    f.app.context.WorkerAlive.ended();
    f.run(3000ms, false);
    QCOMPARE(f.takeSent(), QList<QByteArray>(3, "WATCHDOG=1"));
    f.startWorker();
    f.run(1000ms, true);
    const QList<QByteArray> sent = f.takeSent();
    QVERIFY(!sent.isEmpty());
    QVERIFY2(sent.first().startsWith("READY=1\nSTATUS=账套："), sent.first().constData());
}

void TestServiceManagerNotifier::statusNamesWhatCannotBeReached()
{
    NotifierFixture f;
    f.startWorker();
    f.run(1000ms, true);
    f.takeSent();
    f.app.context.Outages.lost(QString(), OutageLog::gateway(), QStringLiteral("Connection refused"));
    f.app.context.Outages.lost(QString(), OutageLog::accountSet(3, QStringLiteral("分公司")), QStringLiteral("x"));
    f.run(5000ms, true);
    QCOMPARE(statusOf(f.takeSent()),
             QStringLiteral("账套： 状态：已启动服务(发送中)剩余(100)条 无法连接：短信网关、账套 分公司（sysinfoid 3）")
                 .toUtf8());
    f.app.context.Outages.reached(QString(), OutageLog::gateway());
    f.app.context.Outages.reached(QString(), OutageLog::accountSet(3, QStringLiteral("分公司")));
    f.run(5000ms, true);
    QCOMPARE(statusOf(f.takeSent()), QStringLiteral("账套： 状态：已启动服务(发送中)剩余(100)条").toUtf8());
}

void TestServiceManagerNotifier::serviceProgramTellsSystemd()
{
    Standins standins;
    QVERIFY(standins.start());
    standins.erp.enqueue(QStringLiteral("ACC"), QStringLiteral("13800000031"), QStringLiteral("告诉systemd"));
    NotifySocket socket;
    QVERIFY(socket.isValid());

    const auto service =
        startService(QStringLiteral(MUHE_SERVICE_PROGRAM), {standins.app.dir.path()}, m_runtime.path(), socket);
    const int ready = socket.waitFor("READY=1");
    QVERIFY2(ready >= 0, socket.transcript().constData());
    QVERIFY(service->waitForOutput(QStringLiteral("说明：启动服务！")));
    QVERIFY2(socket.messages().at(ready).contains(QStringLiteral("\nSTATUS=账套：").toUtf8()),
             socket.transcript().constData());

    // The send costs one message of the balance, and the status says so.
    QVERIFY(service->waitForOutput(QStringLiteral("号码：13800000031")));
    const QByteArray statusAtStart = statusOf({socket.messages().at(ready)});
    int status = ready;
    do {
        status =
            socket.waitFor(QStringLiteral("STATUS=账套：总公司 状态：已启动服务(发送中)剩余(").toUtf8(), status + 1);
        QVERIFY2(status > ready, socket.transcript().constData());
    } while (remainingOf(statusOf({socket.messages().at(status)})) == remainingOf(statusAtStart));
    const int ping = socket.waitFor("WATCHDOG=1", ready);
    QVERIFY2(ping >= 0 && socket.waitFor("WATCHDOG=1", ping + 1) > ping, socket.transcript().constData());

    // A reload (systemctl reload, SIGHUP) is said, and ready again once the service is back.
    ::kill(pid_t(service->process.processId()), SIGHUP);
    const int reloading = socket.waitFor("RELOADING=1");
    QVERIFY2(reloading > ping, socket.transcript().constData());
    QVERIFY2(socket.waitFor("READY=1", reloading) > reloading, socket.transcript().constData());

    service->process.terminate();
    QCOMPARE(service->finish(), 0);
    const int stopping = socket.waitFor("STOPPING=1");
    QVERIFY2(stopping >= 0, socket.transcript().constData());
    socket.collect(100ms);
    QCOMPARE(socket.messages().size(), stopping + 1);
    QVERIFY(socket.find("WATCHDOG=trigger").isEmpty());
}

// An account set whose server keeps the worker's login waiting beyond every time-out (one byte
// at a time, each before FreeTDS's time-out ends): the pings stop once the worker's bound has
// passed, the one trigger asks for the restart, and they come back when the server lets go. The
// service runs ten times faster, so its bound of 50 s (short ERP time limits) passes in 5 s.
void TestServiceManagerNotifier::workerHeldBeyondItsBoundsGetsNoPings()
{
    muhe::test::TricklingServer trickling;
    QVERIFY(trickling.isValid());
    Standins standins;
    // Encrypt=off: FreeTDS meets the server at once (under request the programs' own PRELOGIN,
    // bounded by the login time-out as a whole, would give up on it first).
    QVERIFY(standins.start(QStringLiteral("LoginTimeout=1\r\nQueryTimeout=1\r\nEncrypt=off\r\n"), trickling.port()));
    NotifySocket socket;
    QVERIFY(socket.isValid());

    const auto service = startService(QStringLiteral(MUHE_FAST_SERVICE_PROGRAM),
                                      {QStringLiteral("--clock-scale"), QStringLiteral("10"), standins.app.dir.path()},
                                      m_runtime.path(), socket);
    QVERIFY2(socket.waitFor("READY=1") >= 0, socket.transcript().constData());
    const int trigger = socket.waitFor("WATCHDOG=trigger");
    QVERIFY2(trigger >= 0, socket.transcript().constData());
    QVERIFY(trickling.connections() >= 1);
    QVERIFY(socket.messages().at(trigger).contains(QStringLiteral("STATUS=状态：发送线程无响应").toUtf8()));
    // Still held: three pings' worth of silence.
    socket.collect(3 * kWatchdogTimeout / 2);
    QVERIFY2(socket.find("WATCHDOG=1", trigger).isEmpty(), socket.transcript().constData());
    QCOMPARE(socket.find("WATCHDOG=trigger").size(), 1);
    const QString reason = QStringLiteral("发送线程已超过 50 秒未回到其循环");
    QVERIFY2(standins.app.errorLogText().contains(reason), qPrintable(standins.app.errorLogText()));

    trickling.stop();
    QVERIFY2(socket.waitFor("WATCHDOG=1", trigger) > trigger, socket.transcript().constData());
    service->process.terminate();
    QCOMPARE(service->finish(), 0);
    QVERIFY2(service->errors.contains(reason), qPrintable(service->errors));
}

QTEST_GUILESS_MAIN(TestServiceManagerNotifier)
#include "tst_servicemanagernotifier.moc"
