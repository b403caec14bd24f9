// The service's --log, --error-log and --report, run as an administrator runs them.
#include "journalfiles.h"

#include "app/dailylog.h"
#include "dispatch/journal.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace muhe;
using muhe::test::words;

namespace {

// Keeps the defaults when the service fails to start or time out, and -1 equals none of the exit
// codes the tests expect (0, 1, 2).
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the service ends, for at most 60 seconds, and returns an untouched Run if that wait
// fails, so the caller's exit code comparison reports it.
Run runService(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(MUHE_SERVICE_PROGRAM), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    // QProcess hands over raw bytes here, so carriage returns survive decoding and can be checked
    // for later.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// QVERIFY returns only from this helper. The caller carries on with its next row, but the failure
// is recorded against initTestCase, and Qt Test then runs none of the test functions.
void writeRow(const QString& appDir, const QDate& day, JournalKind kind, const QString& account, const QString& content)
{
    QVERIFY(muhe::test::writeJournalRow(appDir, day, kind, account, QStringLiteral("138"), content));
}

} // namespace

class TestLogCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printsADayAsUtf8_data();
    void printsADayAsUtf8();
    void reportsPerDayAndAccountSet_data();
    void reportsPerDayAndAccountSet();

private:
    // Filled once by initTestCase and then shared by each data row. An extra journal row would
    // change the exact report texts below.
    QTemporaryDir m_dir;
};

// 2026-06-15 gets one success and one failure under different accounts, and 2026-06-16 one
// success. The expected counts follow from these three rows.
void TestLogCommands::initTestCase()
{
    const QDate day(2026, 6, 15);
    // ESC [2J clears a terminal, so the printed log must show it as the visible text \x1B[2J.
    writeRow(m_dir.path(), day, JournalKind::Success, QStringLiteral("总公司"), QStringLiteral("你好\x1B[2J"));
    // The comma in the account makes the CSV report quote that field, while the tab-separated one
    // leaves it bare.
    writeRow(m_dir.path(), day, JournalKind::Failure, QStringLiteral("分公司,二"), QStringLiteral("再见"));
    writeRow(m_dir.path(), day.addDays(1), JournalKind::Success, QStringLiteral("总公司"), QStringLiteral("早"));
    WriteErrorLog(m_dir.path(), -1, 0, QStringLiteral("S_10001"), QStringLiteral("今天的错误"));
}

void TestLogCommands::printsADayAsUtf8_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString dir = m_dir.path();
    QTest::newRow("a day of the send log")
        << words("--log 2026-06-16 DIR", dir) << 0
        << QStringLiteral(
               "状态：成功[1]\t类别：发短信\t时间：2026-06-16 09:00:00\t账套：总公司\t号码：138\t内容：早\t说明：\n")
        << QString();
    QTest::newRow("escape sequences stay visible")
        << words("--app-dir DIR --log 2026-06-15", dir) << 0 << QStringLiteral("内容：你好\\x1B[2J") << QString();
    QTest::newRow("today's error log") << words("--error-log today DIR", dir) << 0
                                       << QStringLiteral("[S_10001] [0_-1_0] 今天的错误\n") << QString();
    // A valid day without a log exits with 1, a malformed date with 2.
    QTest::newRow("a day without a file")
        << words("--log 2020-01-01 DIR", dir) << 1 << QString() << QStringLiteral("没有这一天的日志");
    QTest::newRow("a wrong date") << words("--log 15.06.2026 DIR", dir) << 2 << QString() << QStringLiteral("日期有误");
}

// Looks for fragments, not whole output; an empty expected text matches anything.
void TestLogCommands::printsADayAsUtf8()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = runService(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.contains(out), qPrintable(run.out));
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    QVERIFY(!run.out.contains(QChar(0xFEFF)));
    QVERIFY(!run.out.contains(QLatin1Char('\r')));
}

void TestLogCommands::reportsPerDayAndAccountSet_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    const QString dir = m_dir.path();
    QTest::newRow("tab-separated") << words("--report 2026-06-01 2026-06-30 DIR", dir) << 0
                                   << QStringLiteral("2026-06-15\t总公司\t1\t0\n2026-06-15\t分公司,二\t0\t1\n"
                                                     "2026-06-16\t总公司\t1\t0\n");
    // Both ends of the range count: the same date twice selects that one day.
    QTest::newRow("csv") << words("--report 2026-06-16 2026-06-16 --csv DIR", dir) << 0
                         << QStringLiteral("日期,账套,成功,失败\n2026-06-16,总公司,1,0\n");
    QTest::newRow("csv quotes") << words("--csv --report 2026-06-15 2026-06-15 DIR", dir) << 0
                                << QStringLiteral(
                                       "日期,账套,成功,失败\n2026-06-15,总公司,1,0\n2026-06-15,\"分公司,二\",0,1\n");
    // Unlike --log for an absent day, an empty report is a success with no output, not even a
    // header.
    QTest::newRow("nothing in the range") << words("--report 2025-01-01 2025-01-31 DIR", dir) << 0 << QString();
    QTest::newRow("from after to") << words("--report 2026-06-16 2026-06-15 DIR", dir) << 2 << QString();
    QTest::newRow("to missing") << words("--report 2026-06-16") << 2 << QString();
}

// Compares the whole standard output, so row order, header and line ends all matter.
void TestLogCommands::reportsPerDayAndAccountSet()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    const Run run = runService(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
}

QTEST_GUILESS_MAIN(TestLogCommands)
#include "tst_logcommands.moc"
