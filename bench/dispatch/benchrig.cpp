#include "benchrig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <unistd.h>

namespace muhe::bench {

namespace {

// Inserted as it stands into the semicolon-separated seed text and into a quoted SQL literal, so a
// replacement must contain neither a semicolon nor a single quote.
const auto kErpPassword = QStringLiteral("Bench#1");
const auto kSystemDb = QStringLiteral("SYS");

// A file that cannot be opened, for instance because the process or thread has ended, gives an
// empty array, which the numeric readers below turn into 0.
QByteArray readProcFile(qint64 pid, const QString& name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Asks the process to end and gives it 30 s to finish its work before it is killed. Output
    // still in the pipe can be read afterwards.
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
}

QSqlDatabase openSqlite(const QString& file, const QString& connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        qFatal("%s: %s", qPrintable(file), qPrintable(db.lastError().text()));
    return db;
}

void closeSqlite(const QString& connection)
{
    // `false` keeps the lookup from opening the connection again. The temporary handle is gone at
    // the end of this statement, as removeDatabase() requires.
    QSqlDatabase::database(connection, false).close();
    QSqlDatabase::removeDatabase(connection);
}

// Runs `use` on an SQLite file outside the programs under measurement.
template <typename Use> void withDatabase(const QString& file, Use use)
{
    const QString name = QStringLiteral("bench-") + file;
    {
        // The handle lives in an inner block so that it is destroyed before closeSqlite() removes
        // the connection.
        QSqlDatabase db = openSqlite(file, name);
        use(db);
    }
    closeSqlite(name);
}

QString accountDatabase(int i)
{
    return QStringLiteral("A%1").arg(i + 1);
}

} // namespace

ServiceRun::ServiceRun(const Programs& programs, const QString& appDir, const QString& runtimeDir, int clockScale)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    m_process.setProcessEnvironment(env);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // The wrapper, if there is one, comes first and the service's path becomes its argument.
    // Without a wrapper the list begins with the service itself.
    QStringList command = programs.wrapper;
    if (clockScale > 0)
        command << programs.fastService << QStringLiteral("--clock-scale") << QString::number(clockScale);
    else
        command << programs.service;
    command << QStringLiteral("--app-dir") << appDir;
    // start() takes the list by reference, so it sees the list without the program name whichever
    // argument is evaluated first.
    m_process.start(command.takeFirst(), command);
    if (!m_process.waitForStarted())
        qFatal("cannot start the service: %s", qPrintable(m_process.errorString()));
}

// Catches a service that was not ended by terminate(), so that no child process outlives its
// object.
ServiceRun::~ServiceRun()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

void ServiceRun::readOutput()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end = 0;
    // Bytes are decoded one complete line at a time, and an unfinished line stays in m_partial.
    // This way a character of several bytes that is split between two reads is not damaged.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
        // Without a clock no times are kept. All success rows found in one read get nearly the
        // same time.
        if (m_clock && m_lines.last().startsWith(QStringLiteral("状态：成功")))
            m_sentAtMs.append(m_clock->elapsed());
    }
}

bool ServiceRun::waitForRows(const QString& text, int rows, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Counts every line since the service started, not since this call, so rows already collected
    // can satisfy the wait at once.
    while (rowsContaining(text) < rows) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || m_process.state() == QProcess::NotRunning)
            return false;
        // Waiting at most 1 s at a time lets the loop look again at the time limit and at whether
        // the process still runs.
        m_process.waitForReadyRead(int(std::min<qint64>(left, 1000)));
        readOutput();
    }
    return true;
}

int ServiceRun::rowsContaining(const QString& text) const
{
    return int(std::count_if(m_lines.begin(), m_lines.end(), [&](const QString& l) { return l.contains(text); }));
}

QStringList ServiceRun::sentNumbers() const
{
    QStringList numbers;
    // Takes the text after the label up to the next tab; a line without the label adds an empty
    // string.
    const QRegularExpression number(QStringLiteral("号码：([^\\t]*)"));
    for (const QString& line : m_lines) {
        if (line.startsWith(QStringLiteral("状态：成功")))
            numbers.append(number.match(line).captured(1));
    }
    return numbers;
}

double ServiceRun::threadCpuSeconds() const
{
    double nanoseconds = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks)
        nanoseconds +=
            readProcFile(pid(), QStringLiteral("task/%1/schedstat").arg(task)).split(' ').value(0).toDouble();
    return nanoseconds / 1e9;
}

double ServiceRun::processCpuSeconds() const
{
    return processCpuTimes().total();
}

CpuTimes ServiceRun::processCpuTimes() const
{
    // The qualified name is needed because the member function hides the free function of the same
    // name.
    return bench::processCpuTimes(pid());
}

CpuTimes processCpuTimes(qint64 pid)
{
    const QByteArray text = readProcFile(pid, QStringLiteral("stat"));
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // split begins after the last one. Index 0 is then the third field of stat, and indexes 11 and
    // 12 are fields 14 and 15, user and system time. At 100 ticks per second, 250 ticks give 2.5
    // s.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double tick = double(sysconf(_SC_CLK_TCK));
    return {fields.value(11).toDouble() / tick, fields.value(12).toDouble() / tick};
}

QString ServiceRun::status(const char* field) const
{
    for (const QByteArray& line : readProcFile(pid(), QStringLiteral("status")).split('\n')) {
        // The field is matched as a prefix, so callers pass the colon too. A line such as
        // "VmRSS:", blanks and "5120 kB" comes back as "5120 kB"; a field that is not there gives
        // an empty string.
        if (line.startsWith(field))
            return QString::fromLatin1(line.mid(qstrlen(field))).simplified();
    }
    return QString();
}

QString ServiceRun::smapsRollup() const
{
    return QString::fromLatin1(readProcFile(pid(), QStringLiteral("smaps_rollup")));
}

QString ServiceRun::largestMappings(int count) const
{
    QMap<QString, qint64> rss;
    QMap<QString, qint64> anonymous;
    QString current;
    // Matches the line that opens a mapping: address range, permissions, offset, device, inode and
    // an optional path. The size lines after it belong to that path until the next such line.
    const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+\\s*(.*)$"));
    for (const QByteArray& raw : readProcFile(pid(), QStringLiteral("smaps")).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const auto match = header.match(line);
        if (match.hasMatch()) {
            current = match.captured(1).trimmed();
            if (current.isEmpty())
                current = QStringLiteral("[anon]");
        } else if (line.startsWith(QLatin1String("Rss:"))) {
            // Adds rather than assigns, because one library is usually mapped in several ranges;
            // all mappings without a path are summed under [anon].
            rss[current] += line.mid(4).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
        } else if (line.startsWith(QLatin1String("Anonymous:"))) {
            anonymous[current] += line.mid(10).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
        }
    }
    QList<std::pair<qint64, QString>> sorted;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it)
        sorted.append({it.value(), it.key()});
    // The size comes first in each pair, so this puts the largest first, and equal sizes are
    // ordered by name.
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    QString text;
    for (int i = 0; i < std::min<int>(count, int(sorted.size())); ++i)
        text += QStringLiteral("    %1 kB (anonymous %2 kB)  %3\n")
                    .arg(sorted[i].first, 6)
                    .arg(anonymous.value(sorted[i].second), 5)
                    .arg(sorted[i].second);
    return text;
}

void ServiceRun::terminate()
{
    stopProcess(m_process);
    // Reads once more after the process has ended, to collect the rows it wrote while shutting
    // down.
    readOutput();
}

void ServiceRun::kill()
{
    m_process.kill();
    m_process.waitForFinished();
    readOutput();
}

BenchRig::BenchRig(const Programs& programs, int accountSets, StandinLatency latency)
    : m_programs(programs)
    , m_accountSets(accountSets)
{
    const QString erpData = m_work.filePath(QStringLiteral("erp"));
    QDir().mkpath(runtimeFolder());
    QStringList arguments{
        QStringLiteral("--data"),      erpData,   QStringLiteral("--login"),    QStringLiteral("sa:") + kErpPassword,
        QStringLiteral("--system-db"), kSystemDb, QStringLiteral("--delay-ms"), QString::number(latency.erpMs)};
    for (int i = 0; i < accountSets; ++i)
        arguments << QStringLiteral("--account-db")
                  << accountDatabase(i) + (i % 2 ? QString() : QStringLiteral(":loginflag"));
    // The ERP has to run before the seeding, because the port it reports goes into every account
    // set's server entry.
    m_erpPort = startStandin(m_erp, programs.erp, arguments);

    QStringList seed{QStringLiteral("--data"), erpData, QStringLiteral("--seed-only")};
    for (int i = 0; i < accountSets; ++i)
        seed << QStringLiteral("--account-set")
             << QStringLiteral("sys=%1;id=%2;name=账套%2;db=%3;server=127.0.0.1,%4;user=sa;password=%5")
                    .arg(kSystemDb)
                    .arg(i + 1)
                    .arg(accountDatabase(i))
                    .arg(m_erpPort)
                    .arg(kErpPassword);
    if (QProcess::execute(programs.erp, seed) != 0)
        qFatal("cannot seed the account sets");

    for (int i = 0; i < accountSets; ++i) {
        const QString file = databaseFile(accountDatabase(i));
        m_accountConnections << QStringLiteral("bench-") + file;
        // The returned handle is dropped, but the connection stays open under its name until the
        // destructor, so enqueue() and the counts do not reopen the file each time.
        openSqlite(file, m_accountConnections.last());
    }

    m_gatewayPort = startStandin(m_gateway, programs.gateway,
                                 {QStringLiteral("--account"), QStringLiteral("acc"), QStringLiteral("--password"),
                                  QStringLiteral("pw"), QStringLiteral("--extno"), QStringLiteral("01"),
                                  QStringLiteral("--balance"), QStringLiteral("100000000"),
                                  QStringLiteral("--delay-ms"), QString::number(latency.gatewayMs)});
}

BenchRig::~BenchRig()
{
    for (const QString& connection : std::as_const(m_accountConnections))
        closeSqlite(connection);
    stopProcess(m_gateway);
    stopProcess(m_erp);
}

QString BenchRig::databaseFile(const QString& name) const
{
    return m_work.filePath(QStringLiteral("erp/%1.sqlite").arg(name));
}

QSqlDatabase BenchRig::accountConnection(int i) const
{
    return QSqlDatabase::database(m_accountConnections[i], false);
}

void BenchRig::enqueue(int messages)
{
    QList<QStringList> perDatabase(m_accountSets);
    for (int i = 0; i < messages; ++i) {
        // Numbering continues over several calls, so ids and mobile numbers do not repeat within a
        // rig, which the duplicate count relies on. Messages go to the account sets in turn: with
        // 4 sets, n = 5 lands in A2 with smsid 6 and a mobile number of 139 followed by 00000005.
        const int n = m_enqueued + i;
        perDatabase[n % m_accountSets] << QStringLiteral(
                                              "(%1, '139%2', '基准消息 %1：您的订单已发货，请注意查收。', 0, 0)")
                                              .arg(n + 1)
                                              .arg(n, 8, 10, QLatin1Char('0'));
    }
    m_enqueued += messages;
    for (int i = 0; i < m_accountSets; ++i) {
        // With fewer messages than account sets some lists stay empty, and an insert without
        // values would be invalid SQL.
        if (perDatabase[i].isEmpty())
            continue;
        QSqlQuery query(accountConnection(i));
        // One statement per database, so the rows of an account set become visible to the service
        // together.
        if (!query.exec(QStringLiteral("insert into oa_sms (smsid, mobile, content, billstate, sendtimes) values ") +
                        perDatabase[i].join(QLatin1Char(','))))
            qFatal("enqueue: %s", qPrintable(query.lastError().text()));
    }
}

QString BenchRig::appFolder(const QString& name, const QString& extraIni)
{
    const QString dir = m_work.filePath(name);
    QDir().mkpath(dir);
    if (QProcess::execute(m_programs.service, {QStringLiteral("--create-config-db"), dir}) != 0)
        qFatal("cannot create srvdbcfg.db");
    withDatabase(dir + QStringLiteral("/srvdbcfg.db"), [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("insert into DBConfig (Srv, DB, \"User\", PWD, WebName, WebPWD, WebAcsCode, "
                                       "WebSignature, WebType) values ('127.0.0.1,%1', '%2', 'sa', '%3', 'acc', "
                                       "'pw', '01', 'sig', 0)")
                            .arg(m_erpPort)
                            .arg(kSystemDb, kErpPassword)))
            qFatal("DBConfig: %s", qPrintable(query.lastError().text()));
    });
    QFile ini(dir + QStringLiteral("/config.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("cannot write config.ini");
    // `extraIni` goes at the very end, so it needs a section header of its own; bare keys would
    // fall under [Endpoints]. The file is closed when `ini` goes out of scope, before the caller
    // can start a service on the folder.
    ini.write(QStringLiteral("[Other]\r\nMoreSoft=1\r\n[Endpoints]\r\nGateway=http://127.0.0.1:%1/smsv2\r\n%2")
                  .arg(m_gatewayPort)
                  .arg(extraIni)
                  .toUtf8());
    return dir;
}

int BenchRig::pendingRows() const
{
    int pending = 0;
    for (int i = 0; i < m_accountSets; ++i) {
        // This constructor runs the statement at once, so next() can follow directly.
        QSqlQuery query(QStringLiteral("select count(*) from oa_sms where billstate = 0"), accountConnection(i));
        pending += query.next() ? query.value(0).toInt() : 0;
    }
    return pending;
}

int BenchRig::rowsWrittenBackTwice() const
{
    int twice = 0;
    for (int i = 0; i < m_accountSets; ++i) {
        // Looks at the recorded call parameters and counts each '@iTbid' value that occurs more
        // than once. A value recorded three times counts as 1, and the same value in two account
        // sets is not a repeat, since each database is queried separately.
        QSqlQuery query(QStringLiteral("select count(*) from (select value from standin_call_params "
                                       "where name = '@iTbid' group by value having count(*) > 1)"),
                        accountConnection(i));
        twice += query.next() ? query.value(0).toInt() : 0;
    }
    return twice;
}

} // namespace muhe::bench
