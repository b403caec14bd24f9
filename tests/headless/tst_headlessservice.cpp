#include "appfixture.h"
#include "configuredstandins.h"
#include "erpstandin.h"
#include "gatewaystandin.h"
#include "loopbackport.h"
#include "serviceprocess.h"

#include "app/dailylog.h"
#include "data/erp/writebackledger.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <QDirIterator>
#include <QRegularExpression>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::LoopbackPort;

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

// One of the program's commands (--status, --set-login, ...), with `input` on its standard input.
struct Command : muhe::test::ServiceProcess {
    Command(const QStringList& arguments, const QString& runtimeDir, const QByteArray& input = QByteArray(),
            const QProcessEnvironment& environment = {})
        : muhe::test::ServiceProcess(QStringLiteral(MUHE_SERVICE_PROGRAM), arguments, runtimeDir, -1, environment)
    {
        process.write(input);
        process.closeWriteChannel();
    }
};

// The exit status that the unit keeps systemd from restarting after.
int unitsRestartPreventExitStatus()
{
    QFile unit(QStringLiteral(MUHE_SERVICE_UNIT));
    if (!unit.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^RestartPreventExitStatus=(\\d+)$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(unit.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Whether `needle` is in any file below `folder` but those named `except`, as UTF-8 or UTF-16.
QStringList filesHolding(const QString& folder, const QString& needle, const QString& except)
{
    QStringList found;
    const QByteArray utf16(reinterpret_cast<const char*>(needle.utf16()), needle.size() * 2);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (it.fileName() == except || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.contains(needle.toUtf8()) || bytes.contains(utf16))
            found << path;
    }
    return found;
}

uid_t ownerOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}

// The entries of a running service's write-back ledger, or -1 while the service writes it: opening
// the file writes too, and SQLite may answer a second writer at once with "database is locked".
qsizetype ledgerEntries(const QString& path)
{
    try {
        return WriteBackLedger(path).entries().size();
    } catch (const std::runtime_error&) { // DatabaseError
        return -1;
    }
}

} // namespace

class TestHeadlessService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runsUntilTerminated();
    void refusesToStart_data();
    void refusesToStart();
    void singleInstance();
    void startSaysWhatIsWrong();
    void failedStartsBackOffUnderSystemd();
    void hangUpReloads();
    void statusOfARunningService();
    void setUpWithoutASqlShell();
    void setLoginRefuses_data();
    void setLoginRefuses();
    void sendTest_data();
    void sendTest();
    void foldersOfKilledProcessesAreRemoved();
    void secretsStayOutOfCoreDumps();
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
    QVERIFY(muhe::test::addConfiguredErp(*m_erp, kPassword));
    m_gateway = std::make_unique<standin::GatewayStandin>(muhe::test::configuredGatewayAccount());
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
    QTest::addColumn<QString>("change"); // SQL on DBConfig, or "config.ini folder"
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("byOption"); // the folder given as --app-dir=DIR
    QTest::addColumn<int>("exitStatus");
    const int refused = 6; // the status the unit does not restart after
    QTest::newRow("no configuration file")
        << false << kPassword << QString() << QStringLiteral("短信助理数据库配置文件丢失！（程序目录：") << false << 1;
    QTest::newRow("wrong password") << true << QStringLiteral("wrong") << QString()
                                    << QStringLiteral("数据库登陆密码错误，请重新输入！") << false << refused;
    QTest::newRow("wrong password, --app-dir") << true << QStringLiteral("wrong") << QString()
                                               << QStringLiteral("数据库登陆密码错误，请重新输入！") << true << refused;
    QTest::newRow("login unknown") << true << kPassword << QStringLiteral("update DBConfig set \"User\"='nobody'")
                                   << QStringLiteral("数据库登陆密码错误，请重新输入！") << false << refused;
    // Shown as the dialog shows it (its wording is the login dialog's business).
    QTest::newRow("database missing") << true << kPassword << QStringLiteral("update DBConfig set DB='NOPE'")
                                      << QString() << false << refused;
    QTest::newRow("server unreachable, which may pass")
        << true << kPassword << QStringLiteral("update DBConfig set Srv='127.0.0.1,%1'")
        << QStringLiteral("连接数据库失败！详细信息：") << false << 1;
    QTest::newRow("config.ini unreadable") << true << kPassword << QStringLiteral("config.ini folder")
                                           << QStringLiteral("/config.ini 无法读取：是文件夹") << false << 1;
    // SQLite would wait for a writer for good.
    QTest::newRow("srvdbcfg.db a FIFO") << true << kPassword << QStringLiteral("srvdbcfg.db fifo")
                                        << QStringLiteral("/srvdbcfg.db 无法打开：是 FIFO") << false << 1;
}

// A start that cannot succeed ends with the reason on standard error; a login the server refused
// ends with the status that systemd does not restart after, so that a wrong password is not tried
// again and again. A config.ini that cannot be read stops the start before any login.
void TestHeadlessService::refusesToStart()
{
    QFETCH(bool, configDb);
    QFETCH(QString, password);
    QFETCH(QString, change);
    QFETCH(QString, message);
    QFETCH(bool, byOption);
    QFETCH(int, exitStatus);
    AppFixture app;
    prepare(app, password, configDb);
    LoopbackPort refusing(LoopbackPort::Kind::Refusing);
    if (change == QLatin1String("config.ini folder")) {
        QVERIFY(QFile::remove(app.file(QStringLiteral("config.ini"))));
        QVERIFY(QDir().mkdir(app.file(QStringLiteral("config.ini"))));
    } else if (change == QLatin1String("srvdbcfg.db fifo")) {
        QVERIFY(QFile::remove(app.file(QStringLiteral("srvdbcfg.db"))));
        QCOMPARE(::mkfifo(QFile::encodeName(app.file(QStringLiteral("srvdbcfg.db"))).constData(), 0600), 0);
    } else if (!change.isEmpty()) {
        app.execConfigSql({change.contains(QLatin1String("%1")) ? change.arg(refusing.port()) : change});
    }
    const int loginsBefore = m_erp->loginCount();
    ServiceProcess service((byOption ? QStringLiteral("--app-dir=") : QString()) + app.dir.path(), m_runtime.path());
    QCOMPARE(service.finish(), exitStatus);
    QVERIFY2(service.errors.contains(message), qPrintable(service.errors));
    QVERIFY(service.output.isEmpty());
    if (exitStatus != 1)
        QCOMPARE(unitsRestartPreventExitStatus(), exitStatus);
    if (change == QLatin1String("config.ini folder"))
        QCOMPARE(m_erp->loginCount(), loginsBefore);
    QCOMPARE(ServiceProcess::freetdsFolders(m_runtime.path()), QStringList());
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

    // Without MoreSoft, a service with a runtime folder (and a /tmp) of its own, as systemd's
    // PrivateTmp gives it, or of another user, still meets the folder's own lock.
    prepare(app, kPassword, false);
    ServiceProcess fourth(app.dir.path(), m_runtime.path());
    QVERIFY(fourth.waitForOutput(QStringLiteral("说明：启动服务！")));
    QTemporaryDir otherRuntime;
    ServiceProcess fifth(app.dir.path(), otherRuntime.path());
    QCOMPARE(fifth.finish(), 1);
    QVERIFY2(fifth.errors.contains(QStringLiteral("软件已启动，不能重复启动！")), qPrintable(fifth.errors));
    fourth.process.terminate();
    QCOMPARE(fourth.finish(), 0);
}

// What is wrong but does not stop the start is said at the start, in the error log and on
// standard error: values config.ini holds that their keys do not take, names that are not ours,
// an application folder that others may write, a send log that cannot be written (each of its
// rows still on standard output).
void TestHeadlessService::startSaysWhatIsWrong()
{
    AppFixture app;
    prepare(app, kPassword);
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Endpoints]\r\nGateway=%1\r\n[Dispatch]\r\nMaxRate=fast\r\n[Endpionts]\r\nSite=x\r\n")
                      .arg(m_gateway->url())
                      .toUtf8());
    app.writeFile(QStringLiteral("SendSmsLog"), QByteArray()); // a file where the folder belongs
    QVERIFY(QFile::setPermissions(app.dir.path(), QFileDevice::Permissions(0x7777)));
    m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000051"), QStringLiteral("日志写不了也要发"));

    ServiceProcess service(app.dir.path(), m_runtime.path());
    QVERIFY2(service.waitForOutput(QStringLiteral("号码：13800000051")), qPrintable(service.output));
    service.process.terminate();
    QCOMPARE(service.finish(), 0);
    for (const QString& said : {QStringLiteral("config.ini [Dispatch] MaxRate=fast（第 4 行）：可取 0 及以上的整数"),
                                QStringLiteral("config.ini [Endpionts]（第 5 行）不是本程序的段"),
                                QStringLiteral("的权限为 0777，同组或其他用户也能写入")})
        QVERIFY2(service.errors.contains(said) && app.errorLogText().contains(said), qPrintable(said));
    QCOMPARE(service.errors.count(QStringLiteral("] [Lv_10000] [")), 1);
    QCOMPARE(app.errorLogText().count(QStringLiteral("] [Lv_10000] [")), 1);
    QVERIFY(service.output.contains(QStringLiteral("说明：停止服务！")));
}

// Under systemd a start that fails for a reason that may pass waits before it exits, longer with
// each failure in a row (the second: 15 s), and the status file counts them; a stop ends the
// wait at once.
void TestHeadlessService::failedStartsBackOffUnderSystemd()
{
    AppFixture app;
    prepare(app, kPassword);
    LoopbackPort refusing(LoopbackPort::Kind::Refusing);
    app.execConfigSql({QStringLiteral("update DBConfig set Srv='127.0.0.1,%1'").arg(refusing.port())});
    QProcessEnvironment systemd;
    systemd.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    {
        muhe::test::ServiceProcess first(QStringLiteral(MUHE_SERVICE_PROGRAM), {app.dir.path()}, m_runtime.path(), -1,
                                         systemd);
        QCOMPARE(first.finish(), 1); // the first failure exits at once
    }
    muhe::test::ServiceProcess second(QStringLiteral(MUHE_SERVICE_PROGRAM), {app.dir.path()}, m_runtime.path(), -1,
                                      systemd);
    QTRY_VERIFY_WITH_TIMEOUT(
        (second.readAvailable(), second.errors.contains(QStringLiteral("启动失败（连续第 2 次），15 秒后退出"))),
        30000);
    QCOMPARE(second.process.state(), QProcess::Running);
    second.process.terminate();
    QVERIFY(second.process.waitForFinished(5000));
    QCOMPARE(second.finish(), 1);
    const QByteArray status = app.readFile(QStringLiteral("service-status.json"));
    QVERIFY2(status.contains("\"startFailures\": 2"), status.constData());
    QVERIFY(status.contains("\"state\": \"start failed\""));
}

// SIGHUP switches the service off and on again, as systemctl reload does: a gateway account put
// right meanwhile takes effect, config.ini is read again, and every message goes out once.
void TestHeadlessService::hangUpReloads()
{
    AppFixture app;
    prepare(app, kPassword);
    app.execConfigSql({QStringLiteral("update DBConfig set WebPWD='stale'")});
    const QString mobile = QStringLiteral("13800000061");
    const int first = m_erp->enqueue(QStringLiteral("ACC"), mobile, QStringLiteral("重新读取之前"));
    // A clock ten times as fast: the pause after a failed send ends within seconds.
    muhe::test::ServiceProcess service(QStringLiteral(MUHE_FAST_SERVICE_PROGRAM),
                                       {QStringLiteral("--clock-scale"), QStringLiteral("10"), app.dir.path()},
                                       m_runtime.path());
    QVERIFY2(service.waitForOutput(QStringLiteral("状态：失败[")), qPrintable(service.output)); // the stale password

    app.execConfigSql({QStringLiteral("update DBConfig set WebPWD='pw'")});
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Endpoints]\r\nGateway=%1\r\n[Dispatch]\r\nRowsPerVisit=oops\r\n")
                      .arg(m_gateway->url())
                      .toUtf8());
    const int second = m_erp->enqueue(QStringLiteral("ACC"), mobile, QStringLiteral("重新读取之后"));
    ::kill(pid_t(service.process.processId()), SIGHUP);
    QVERIFY2(service.waitForOutput(QStringLiteral("内容：重新读取之后\t说明：\r\n")), qPrintable(service.output));
    QTRY_COMPARE_WITH_TIMEOUT(billstate(first), 1, 30000);
    QCOMPARE(service.process.state(), QProcess::Running);
    service.process.terminate();
    QCOMPARE(service.finish(), 0);

    const qsizetype stop = service.output.indexOf(QStringLiteral("说明：停止服务！"));
    QVERIFY(stop > 0);
    QVERIFY(service.output.indexOf(QStringLiteral("说明：启动服务！"), stop) > stop);
    QVERIFY2(service.errors.contains(QStringLiteral("config.ini [Dispatch] RowsPerVisit=oops")),
             qPrintable(service.errors));
    QCOMPARE(billstate(second), 1);
    // Each message accepted once: only sends with the right password are.
    int accepted = 0;
    for (const auto& request : m_gateway->requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        accepted += body.value(QStringLiteral("mobile")).toString() == mobile &&
                    body.value(QStringLiteral("password")).toString() == QLatin1String("pw");
    }
    QCOMPARE(accepted, 2);
    QCOMPARE(ServiceProcess::freetdsFolders(m_runtime.path()), QStringList());
}

// --status shows what the running service of a folder does, from its status file and the queues
// read now; once it has stopped, that it does not run.
void TestHeadlessService::statusOfARunningService()
{
    AppFixture app;
    prepare(app, kPassword);
    m_erp->enqueue(QStringLiteral("ACC"), QStringLiteral("13800000071"), QStringLiteral("状态里要看到"));
    ServiceProcess service(app.dir.path(), m_runtime.path());
    QVERIFY(service.waitForOutput(QStringLiteral("号码：13800000071")));
    QTRY_VERIFY_WITH_TIMEOUT(app.readFile(QStringLiteral("service-status.json")).contains("\"sent\": 1"), 20000);

    Command status({QStringLiteral("--status"), app.dir.path()}, m_runtime.path());
    QCOMPARE(status.finish(), 0);
    for (const QString& line :
         {QStringLiteral("服务：运行中（进程 %1），自 ").arg(service.process.processId()),
          QStringLiteral("\n状态栏：账套："), QStringLiteral("\n余额："),
          QStringLiteral("\n最近成功：") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
          QStringLiteral(" 总公司 13800000071\n"), QStringLiteral("\n最近失败：无\n"),
          QStringLiteral("\n  总公司（sysinfoid 1）：成功 1 条，失败 0 条，待发送 0 条\n")})
        QVERIFY2(status.output.contains(line), qPrintable(status.output));

    service.process.terminate();
    QCOMPARE(service.finish(), 0);
    Command after({QStringLiteral("--status"), app.dir.path()}, m_runtime.path());
    QCOMPARE(after.finish(), 3);
    QVERIFY2(after.output.startsWith(QStringLiteral("服务：未运行（已停止")), qPrintable(after.output));
}

// An instance set up with --set-login and --set-gateway alone, the values from pipes as a script
// gives them: each password ends up in srvdbcfg.db and nowhere else, and --check passes.
void TestHeadlessService::setUpWithoutASqlShell()
{
    AppFixture app;
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Endpoints]\r\nGateway=%1\r\n").arg(m_gateway->url()).toUtf8());
    const QString gatewayPassword = QStringLiteral("pw");
    Command login({QStringLiteral("--set-login"), app.dir.path()}, m_runtime.path(),
                  QStringLiteral("127.0.0.1,%1\nSYS\nsa\n%2\n").arg(m_erp->port()).arg(kPassword).toUtf8());
    QCOMPARE(login.finish(), 0);
    QVERIFY2(login.output.startsWith(QStringLiteral("已保存 ERP 数据库登录：127.0.0.1,")), qPrintable(login.output));
    // The gateway's type stays as it was stored; CR LF line ends are no part of the values.
    app.execConfigSql({QStringLiteral("update DBConfig set WebType=1")});
    Command gateway({QStringLiteral("--set-gateway"), app.dir.path()}, m_runtime.path(),
                    QStringLiteral("acc\r\n%1\r\n01\r\n【沐禾】\r\n").arg(gatewayPassword).toUtf8());
    QCOMPARE(gateway.finish(), 0);

    const QList<QVariantMap> rows = app.configRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(QStringLiteral("Srv")).toString(), QStringLiteral("127.0.0.1,%1").arg(m_erp->port()));
    QCOMPARE(rows[0].value(QStringLiteral("PWD")).toString(), kPassword);
    QCOMPARE(rows[0].value(QStringLiteral("WebPWD")).toString(), gatewayPassword);
    QCOMPARE(rows[0].value(QStringLiteral("WebSignature")).toString(), QStringLiteral("【沐禾】"));
    QCOMPARE(rows[0].value(QStringLiteral("WebType")).toInt(), 1);
    QCOMPARE(QFile::permissions(app.file(QStringLiteral("srvdbcfg.db"))),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    Command check({QStringLiteral("--check"), app.dir.path()}, m_runtime.path());
    QCOMPARE(check.finish(), 0);
    // An existing srvdbcfg.db is left as it is, and that is no failure.
    Command create({QStringLiteral("--create-config-db"), app.dir.path()}, m_runtime.path());
    QCOMPARE(create.finish(), 0);
    QVERIFY(create.errors.contains(QStringLiteral("exists already; it is left as it is.")));
    QCOMPARE(app.configRows().size(), 1);
    for (const Command* command : {&login, &gateway, &check})
        QVERIFY(!command->output.contains(kPassword) && !command->errors.contains(kPassword));
    QCOMPARE(filesHolding(app.dir.path(), kPassword, QStringLiteral("srvdbcfg.db")), QStringList());
}

void TestHeadlessService::setLoginRefuses_data()
{
    QTest::addColumn<QString>("input"); // %1: the stand-in's port
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << QStringLiteral("127.0.0.1,%1\nSYS\nsa\nwrong\n") << 6
                                    << QStringLiteral("数据库登陆密码错误，请重新输入！（未保存）");
    QTest::newRow("database missing") << QStringLiteral("127.0.0.1,%1\nNOPE\nsa\nErp#2026\n") << 6
                                      << QStringLiteral("（未保存）");
    QTest::newRow("a value missing") << QStringLiteral("127.0.0.1,%1\nSYS\n") << 1
                                     << QStringLiteral("没有读到“用户名”（每行一项，依次为：服务器");
    QTest::newRow("blank server") << QStringLiteral("  \nSYS\nsa\nx\n") << 1
                                  << QStringLiteral("服务器不能为空，请重新输入！");
}

// --set-login stores nothing the server did not accept (and makes no srvdbcfg.db for it).
void TestHeadlessService::setLoginRefuses()
{
    QFETCH(QString, input);
    QFETCH(int, exitStatus);
    QFETCH(QString, message);
    AppFixture app;
    Command login({QStringLiteral("--set-login"), app.dir.path()}, m_runtime.path(),
                  (input.contains(QLatin1String("%1")) ? input.arg(m_erp->port()) : input).toUtf8());
    QCOMPARE(login.finish(), exitStatus);
    QVERIFY2(login.errors.contains(message), qPrintable(login.errors));
    QVERIFY(!QFile::exists(app.file(QStringLiteral("srvdbcfg.db"))));
}

void TestHeadlessService::sendTest_data()
{
    QTest::addColumn<QStringList>("arguments"); // the folder follows
    QTest::addColumn<bool>("gatewaySettings");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("printed");
    QTest::newRow("accepted") << QStringList{QStringLiteral("--send-test"), QStringLiteral("13800000081"),
                                             QStringLiteral("测试短信")}
                              << true << 0 << QStringLiteral("成功 短信网关已接受发往 13800000081（账号 acc）的短信");
    QTest::newRow("refused by the gateway")
        << QStringList{QStringLiteral("--send-test"), QStringLiteral("13800000082"), QStringLiteral("测试短信")} << true
        << 1 << QStringLiteral("失败 短信网关未接受发往 13800000082（账号 acc）的短信：");
    QTest::newRow("no gateway account") << QStringList{QStringLiteral("--send-test"), QStringLiteral("13800000083"),
                                                       QStringLiteral("测试短信")}
                                        << false << 1 << QStringLiteral("失败 请配置短信网关！");
    QTest::newRow("no text") << QStringList{QStringLiteral("--send-test"), QStringLiteral("13800000081")} << true << 2
                             << QString();
}

// --send-test sends one message through the stored account and nothing else: no ERP, no journal.
void TestHeadlessService::sendTest()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, gatewaySettings);
    QFETCH(int, exitStatus);
    QFETCH(QString, printed);
    m_gateway->setAnswerForMobile(QStringLiteral("13800000082"), standin::ScriptedAnswer::status(QStringLiteral("5")));
    AppFixture app;
    prepare(app, kPassword);
    if (!gatewaySettings)
        app.execConfigSql({QStringLiteral("update DBConfig set WebSignature=''")});
    const int loginsBefore = m_erp->loginCount();
    if (exitStatus == 2) // the folder would be taken for the text
        arguments << QStringLiteral("--app-dir") << app.dir.path();
    else
        arguments << app.dir.path();
    Command sendTest(arguments, m_runtime.path());
    QCOMPARE(sendTest.finish(), exitStatus);
    QVERIFY2(sendTest.output.startsWith(printed), qPrintable(sendTest.output + sendTest.errors));
    if (exitStatus != 2)
        QCOMPARE(sentTo(arguments.at(1)).size() > 0, gatewaySettings);
    QCOMPARE(m_erp->loginCount(), loginsBefore);
    QVERIFY(!QDir(app.file(QStringLiteral("SendSmsLog"))).exists());
}

// Every killed process leaves its temporary folder behind; the next start removes those that no
// living process holds, and nothing else.
void TestHeadlessService::foldersOfKilledProcessesAreRemoved()
{
    const QString temp = ServiceProcess::temporaryFolder(m_runtime.path());
    QDir().mkpath(temp);
    const auto folder = [&](const QString& name, bool withLock) {
        const QString path = temp + QLatin1Char('/') + name;
        QDir().mkpath(path);
        QFile(path + QStringLiteral("/freetds.conf")).open(QIODevice::WriteOnly);
        if (withLock)
            QFile(path + QStringLiteral("/owner.lock")).open(QIODevice::WriteOnly);
        return path;
    };
    const QString killed = folder(QStringLiteral("muhe-sms-freetds-killed"), true);
    const QString living = folder(QStringLiteral("muhe-sms-freetds-living"), true);
    const QString justMade = folder(QStringLiteral("muhe-sms-freetds-justmade"), false);
    const QString oldWithoutLock = folder(QStringLiteral("muhe-sms-freetds-oldstyle"), false);
    const QString others = folder(QStringLiteral("muhe-sms-other"), true);
    const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 86400;
    const struct utimbuf longAgo {
        twoDaysAgo, twoDaysAgo
    };
    QCOMPARE(::utime(QFile::encodeName(oldWithoutLock).constData(), &longAgo), 0);
    QVERIFY(QFile::link(killed, temp + QStringLiteral("/muhe-sms-freetds-link")));
    // A living process holds its lock.
    const int held = ::open(QFile::encodeName(living + QStringLiteral("/owner.lock")).constData(), O_RDONLY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    const auto unlock = qScopeGuard([held] { ::close(held); });

    AppFixture app; // any start will do, and --check stays
    Command check({QStringLiteral("--check"), app.dir.path()}, m_runtime.path());
    check.finish();
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(!QFileInfo::exists(oldWithoutLock));
    for (const QString& kept : {living, justMade, others, temp + QStringLiteral("/muhe-sms-freetds-link")})
        QVERIFY2(QFileInfo(kept).exists() || QFileInfo(kept).isSymLink(), qPrintable(kept));
    // The check's own folder went with it.
    QCOMPARE(ServiceProcess::freetdsFolders(m_runtime.path()).size(), 3);
    for (const QString& name : {QStringLiteral("living"), QStringLiteral("justmade"), QStringLiteral("link")})
        QDir(temp + QStringLiteral("/muhe-sms-freetds-") + name).removeRecursively(),
            QFile::remove(temp + QStringLiteral("/muhe-sms-freetds-") + name);
    QDir(others).removeRecursively();
}

// The process is not dumpable from its first step on: no core file can hold its passwords, and
// the files of its /proc folder belong to root (whoever runs it), which is how it is seen from
// outside.
void TestHeadlessService::secretsStayOutOfCoreDumps()
{
    // Run as another user when the test runs as root, so that root as the owner tells.
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    QTemporaryDir folder;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), kNobody, kNobody), 0);
    QProcess program;
    if (root)
        program.setChildProcessModifier([] {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(99);
        });
    // --set-login waits for its first value on standard input.
    program.start(QStringLiteral(MUHE_SERVICE_PROGRAM), {QStringLiteral("--set-login"), folder.path()});
    QVERIFY(program.waitForStarted());
    const QString proc = QStringLiteral("/proc/%1/status").arg(program.processId());
    QTRY_COMPARE_WITH_TIMEOUT(ownerOf(proc), uid_t(0), 20000);
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 1);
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
    // Also when it ends without waiting for a held thread, its temporary folder goes.
    QCOMPARE(ServiceProcess::freetdsFolders(m_runtime.path()), QStringList());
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
        QTRY_COMPARE_WITH_TIMEOUT(ledgerEntries(ledger), 1, 30000);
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
