// The dispatch service's cost:
//  1. idle: the headless service program against the stand-in programs with empty queues,
//     CPU time and peak memory over 60 s (--idle-seconds to change);
//  2. per message: the service in this process, time from a manual clock so that pacing costs
//     no waiting, CPU time of the whole process (service and both stand-ins) per message.

#include "servicefixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace muhe;

namespace {

double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble(); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

QString statusField(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return QString::fromLatin1(line.mid(qstrlen(field))).simplified();
    }
    return QString();
}

quint16 startStandin(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.start(program, arguments);
    QString output;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    while (process.waitForReadyRead(10000)) {
        output += QString::fromUtf8(process.readAllStandardOutput());
        const auto match = listening.match(output);
        if (match.hasMatch())
            return match.captured(1).toUShort();
    }
    qFatal("%s did not start: %s", qPrintable(program), qPrintable(output));
}

void stop(QProcess& process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(30000);
}

void idle(int seconds)
{
    QTemporaryDir work;
    const QString erpData = work.filePath(QStringLiteral("erp"));
    const QString appDir = work.filePath(QStringLiteral("app"));
    QDir().mkpath(appDir);
    const QString password = QStringLiteral("Bench#1");

    QProcess erp;
    const quint16 erpPort =
        startStandin(erp, QStringLiteral(ERP_STANDIN_PROGRAM),
                     {QStringLiteral("--data"), erpData, QStringLiteral("--login"), QStringLiteral("sa:") + password,
                      QStringLiteral("--system-db"), QStringLiteral("SYS"), QStringLiteral("--account-db"),
                      QStringLiteral("A"), QStringLiteral("--account-db"), QStringLiteral("B:loginflag")});
    for (const QString& set : {QStringLiteral("id=1;name=甲;db=A"), QStringLiteral("id=2;name=乙;db=B")}) {
        QProcess seed;
        seed.start(
            QStringLiteral(ERP_STANDIN_PROGRAM),
            {QStringLiteral("--data"), erpData, QStringLiteral("--seed-only"), QStringLiteral("--account-set"),
             QStringLiteral("sys=SYS;%1;server=127.0.0.1,%2;user=sa;password=%3").arg(set).arg(erpPort).arg(password)});
        seed.waitForFinished();
    }
    QProcess gateway;
    const quint16 gatewayPort =
        startStandin(gateway, QStringLiteral(GATEWAY_STANDIN_PROGRAM),
                     {QStringLiteral("--account"), QStringLiteral("acc"), QStringLiteral("--password"),
                      QStringLiteral("pw"), QStringLiteral("--extno"), QStringLiteral("01")});

    QProcess::execute(QStringLiteral(MUHE_SERVICE_PROGRAM), {QStringLiteral("--create-config-db"), appDir});
    {
        const QString name = QStringLiteral("bench-config");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(appDir + QStringLiteral("/srvdbcfg.db"));
        db.open();
        QSqlQuery(QStringLiteral("insert into DBConfig values ('127.0.0.1,%1','SYS','sa','%2','acc','pw','01','sig',0)")
                      .arg(erpPort)
                      .arg(password),
                  db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-config"));
    QFile ini(appDir + QStringLiteral("/config.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Other]\r\nMoreSoft=1\r\n[Endpoints]\r\nGateway=http://127.0.0.1:%1/smsv2\r\n")
                  .arg(gatewayPort)
                  .toUtf8());
    ini.close();

    QProcess service;
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start(QStringLiteral(MUHE_SERVICE_PROGRAM), {appDir});
    service.waitForReadyRead(30000); // the first journal row: the worker runs
    QThread::sleep(5);               // past the start-up work
    const qint64 pid = service.processId();
    const double before = processCpuSeconds(pid);
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double after = processCpuSeconds(pid);
    std::printf("idle service, %d s, 2 account sets with empty queues:\n", seconds);
    std::printf("  CPU time %.3f s = %.3f%% of one core\n", after - before, 100.0 * (after - before) / seconds);
    std::printf("  peak memory (VmHWM) %s, resident now (VmRSS) %s\n", qPrintable(statusField(pid, "VmHWM:")),
                qPrintable(statusField(pid, "VmRSS:")));
    std::fflush(stdout);
    stop(service);
    stop(gateway);
    stop(erp);
}

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void perMessage(int messages)
{
    test::ServiceFixture f(0);
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("B"), false);
    for (int i = 0; i < messages; ++i)
        f.erp.enqueue(i % 2 ? QStringLiteral("B") : QStringLiteral("A"),
                      QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("基准消息 %1").arg(i));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    const double cpuBefore = selfCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    f.switchOn();
    if (!f.ui->waitFor([&](const test::RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == messages; },
                       600000))
        qFatal("not every message was delivered");
    const double cpu = selfCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    f.switchOffAndWait();
    std::printf("%d messages end to end (queue read, gateway, write-back, journal), pacing on a manual clock:\n",
                messages);
    std::printf("  CPU %.3f ms per message (whole process, both stand-ins included), wall %.3f ms per message\n",
                1000.0 * cpu / messages, 1000.0 * wall / messages);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption idleSeconds(QStringLiteral("idle-seconds"), QStringLiteral("Idle measurement (s)."),
                                         QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption messages(QStringLiteral("messages"), QStringLiteral("Messages to deliver."),
                                      QStringLiteral("n"), QStringLiteral("300"));
    parser.addOptions({idleSeconds, messages});
    parser.addHelpOption();
    parser.process(app);
    perMessage(parser.value(messages).toInt());
    if (parser.value(idleSeconds).toInt() > 0)
        idle(parser.value(idleSeconds).toInt());
    return 0;
}
