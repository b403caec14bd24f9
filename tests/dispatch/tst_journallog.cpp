/*
 * Checks the reading side of the journal and the removal of old day files. Rows are written for
 * chosen days into a temporary folder, then JournalLog reads them back over a range of days, as
 * filtered rows or as counts per day and account set, and the rows can be turned into CSV. The
 * retention tests create empty day files and look at which ones are left, first through
 * LogRetention with a fixed day, then through a Journal that cleans up when it is constructed.
 */
#include "journalfiles.h"

#include "app/dailylog.h"
#include "app/logretention.h"
#include "dispatch/journal.h"
#include "dispatch/journallog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace muhe;
using muhe::test::words;

namespace {

// A fixed day keeps the expected texts and the retention limits independent of the date of the
// run. The last test uses the real date, because Journal takes its own.
const QDate kDay(2026, 6, 15);

// QVERIFY returns from the function it stands in, so a failed write ends this helper and marks the
// test as failed, while the calling test carries on with its next line.
void writeRow(const QString& appDir, const QDate& day, JournalKind kind, const QString& account, const QString& number,
              const QString& content = QStringLiteral("验证码 1234"), const QString& remark = QString())
{
    QVERIFY(muhe::test::writeJournalRow(appDir, day, kind, account, number, content, remark));
}

// Creates the folder if needed and leaves an empty file, cutting an existing one to zero length.
// The retention tests also use it to bring back a file that was removed.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestJournalLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBackWhatTheJournalWrote();
    void parseRefusesWhatIsNoJournalLine_data();
    void parseRefusesWhatIsNoJournalLine();
    void countsPerDayAndAccountSet();
    void rowsAreFilteredAndBounded();
    void csvQuotesAndCarriesTheMark();
    void keepLogDaysRemovesOnlyOldDayFiles_data();
    void keepLogDaysRemovesOnlyOldDayFiles();
    void journalRemovesOldFilesAtStartAndOnANewDay();
};

void TestJournalLog::readsBackWhatTheJournalWrote()
{
    QTemporaryDir dir;
    // Fields with control characters and a tab: written visibly, read back as one line.
    writeRow(dir.path(), kDay, JournalKind::Failure, QStringLiteral("总公司"), QStringLiteral("13800000000"),
             QStringLiteral("第一行\r\n第二行\t尾"), QStringLiteral("余额不足"));
    // Starts as true so that the check below shows rows() setting it to false, not just leaving it
    // alone.
    bool more = true;
    const std::vector<JournalRow> rows = JournalLog(dir.path()).rows(kDay, kDay, {}, 10, &more);
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(!more);
    QCOMPARE(rows[0].kind, JournalKind::Failure);
    QCOMPARE(rows[0].status, QStringLiteral("失败[1]"));
    QCOMPARE(rows[0].time, QStringLiteral("2026-06-15 09:00:00"));
    QCOMPARE(rows[0].account, QStringLiteral("总公司"));
    QCOMPARE(rows[0].number, QStringLiteral("13800000000"));
    // Reading does not undo the escaping: the content comes back with a backslash and letters
    // where the journal was given real control characters.
    QCOMPARE(rows[0].content, QStringLiteral(R"(第一行\r\n第二行\t尾)"));
    QCOMPARE(rows[0].remark, QStringLiteral("余额不足"));
}

void TestJournalLog::parseRefusesWhatIsNoJournalLine_data()
{
    QTest::addColumn<QString>("line");
    // A journal line needs seven tab-separated fields, each starting with its own label. The rows
    // miss that in one way each; the last one does have seven fields, but the sixth is empty where
    // 内容： belongs.
    QTest::newRow("empty") << QString();
    QTest::newRow("error-log line") << QStringLiteral("[2026-06-15 08:30:05] [S_10001] [0_-1_0] 连接失败");
    QTest::newRow("six fields") << QStringLiteral("状态：成功[1]\t类别：\t时间：\t账套：\t号码：\t内容：");
    QTest::newRow("eight fields") << QStringLiteral(
        "状态：成功[1]\t类别：\t时间：\t账套：\t号码：\t内容：\t说明：\t多");
    QTest::newRow("label missing") << QStringLiteral("状态：成功[1]\t类别：\t时间：\t账套：\t号码：\t\t说明：");
}

void TestJournalLog::parseRefusesWhatIsNoJournalLine()
{
    QFETCH(QString, line);
    QVERIFY(!parseJournalLine(line));
}

void TestJournalLog::countsPerDayAndAccountSet()
{
    QTemporaryDir dir;
    const QString a = QStringLiteral("总公司"), b = QStringLiteral("分公司");
    writeRow(dir.path(), kDay, JournalKind::Success, a, QStringLiteral("1"));
    writeRow(dir.path(), kDay, JournalKind::Success, a, QStringLiteral("2"));
    writeRow(dir.path(), kDay, JournalKind::Failure, b, QStringLiteral("3"));
    writeRow(dir.path(), kDay, JournalKind::Reminder, b, QString()); // neither 成功 nor 失败
    writeRow(dir.path(), kDay, JournalKind::Started, QString(), QString());
    // The day in between gets no file, nor does the last day of the range. Such days add no counts
    // and are not reported as problems.
    writeRow(dir.path(), kDay.addDays(2), JournalKind::Failure, a, QStringLiteral("4"));
    // A foreign line in the file is counted as unreadable, not as a row.
    QVERIFY(appendDailyLine(dir.path(), QString::fromLatin1(kSendSmsLogFolder), QStringLiteral("垃圾\r\n"), kDay));

    JournalReadProblems problems;
    const std::vector<DailyCount> counts = JournalLog(dir.path()).countRows(kDay, kDay.addDays(3), &problems);
    // Two groups on the first day and one on the third. The started row has no account set and is
    // neither success nor failure, so it makes no group of its own.
    QCOMPARE(counts.size(), size_t(3));
    QCOMPARE(counts[0].day, kDay);
    QCOMPARE(counts[0].account, a);
    QCOMPARE(counts[0].success, 2);
    QCOMPARE(counts[0].failure, 0);
    QCOMPARE(counts[1].account, b);
    QCOMPARE(counts[1].failure, 1);
    QCOMPARE(counts[2].day, kDay.addDays(2));
    QCOMPARE(counts[2].failure, 1);
    QCOMPARE(problems.unreadableLines, 1);
    QVERIFY(problems.files.isEmpty());
}

void TestJournalLog::rowsAreFilteredAndBounded()
{
    QTemporaryDir dir;
    // Odd i goes to 分公司, so that account set has two rows (i = 1 and 3) and 总公司 has three; the
    // numbers end in 0 to 4.
    for (int i = 0; i < 5; ++i)
        writeRow(dir.path(), kDay.addDays(i), JournalKind::Success,
                 i % 2 ? QStringLiteral("分公司") : QStringLiteral("总公司"), QStringLiteral("1380000000%1").arg(i),
                 QStringLiteral("Order %1").arg(i));
    const JournalLog log(dir.path());
    const QDate last = kDay.addDays(4);
    QCOMPARE(log.rows(kDay, last, journalRowFilter(QString(), QStringLiteral("13800000003")), 100).size(), size_t(1));
    // The search text also matches the content, and regardless of case: "order" finds all five
    // "Order n".
    QCOMPARE(log.rows(kDay, last, journalRowFilter(QString(), QStringLiteral("order")), 100).size(), size_t(5));
    QCOMPARE(log.rows(kDay, last, journalRowFilter(QStringLiteral("分公司"), QString()), 100).size(), size_t(2));
    // Both conditions must hold. The number ending in 0 belongs to 总公司, so asking for it under 分公司
    // finds nothing.
    QCOMPARE(
        log.rows(kDay, last, journalRowFilter(QStringLiteral("分公司"), QStringLiteral("13800000000")), 100).size(),
        size_t(0));
    bool more = false;
    // Five rows match but three are allowed, so the result is cut off and more says that there is
    // something left.
    const std::vector<JournalRow> first = log.rows(kDay, last, {}, 3, &more);
    QCOMPARE(first.size(), size_t(3));
    QVERIFY(more);
    QCOMPARE(first[0].number, QStringLiteral("13800000000")); // oldest first
}

void TestJournalLog::csvQuotesAndCarriesTheMark()
{
    JournalRow row = makeJournalRow(JournalKind::Success, 7, QDateTime(kDay, QTime(9, 0)), QStringLiteral("总公司"),
                                    QStringLiteral("138"), QStringLiteral("他说\"好\",行"), QString());
    const QByteArray csv = journalRowsCsv({row}, true);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    // The three bytes of the UTF-8 mark are skipped before decoding. The content holds a comma and
    // quotes, so it is put in quotes and its own are doubled; the empty remark leaves nothing
    // after the last comma.
    QCOMPARE(QString::fromUtf8(csv.mid(3)),
             QStringLiteral("状态,类别,时间,账套,号码,内容,说明\r\n成功[7],发短信,2026-06-15 09:00:00,总公司,138,"
                            "\"他说\"\"好\"\",行\",\r\n"));
}

void TestJournalLog::keepLogDaysRemovesOnlyOldDayFiles_data()
{
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<QStringList>("left");
    const QStringList all = words("2026-06-05.txt 2026-06-14.txt 2026-06-15.txt notes.txt");
    // Days are counted back from 2026-06-15 and the limit day itself is kept: 10 reaches 06-05,
    // while 9 stops at 06-06 and 06-05 goes. 0 switches the removal off, and notes.txt stays
    // because its name is no date.
    QTest::newRow("0 keeps all") << 0 << all;
    QTest::newRow("1 keeps yesterday") << 1 << words("2026-06-14.txt 2026-06-15.txt notes.txt");
    QTest::newRow("10 keeps ten days back") << 10 << all;
    QTest::newRow("9") << 9 << words("2026-06-14.txt 2026-06-15.txt notes.txt");
}

void TestJournalLog::keepLogDaysRemovesOnlyOldDayFiles()
{
    QFETCH(int, keepDays);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    for (const char* folder : {kSendSmsLogFolder, kErrorLogFolder})
        for (const QString& name : words("2026-06-05.txt 2026-06-14.txt 2026-06-15.txt notes.txt"))
            touch(dir.path() + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + name);
    // A link named like an old day is not a day file of ours: it stays, and so does its target.
    const QString target = dir.filePath(QStringLiteral("keep.txt"));
    touch(target);
    // The name is older than the limit in every row that removes anything, so the link survives
    // only because it is a link.
    QVERIFY(QFile::link(target, dir.path() + QStringLiteral("/SendSmsLog/2026-01-01.txt")));

    LogRetention::removeOldFiles(dir.path(), keepDays, kDay);
    for (const char* folder : {kSendSmsLogFolder, kErrorLogFolder}) {
        // A link to a file is listed among the files too, so its name is taken out before
        // comparing. entryList sorts by name, which is the order the expected lists are written
        // in.
        QStringList names = QDir(dir.path() + QLatin1Char('/') + QLatin1String(folder)).entryList(QDir::Files);
        names.removeAll(QStringLiteral("2026-01-01.txt"));
        QCOMPARE(names, left);
    }
    QVERIFY(QFileInfo(dir.path() + QStringLiteral("/SendSmsLog/2026-01-01.txt")).isSymLink());
    QVERIFY(QFile::exists(target));
}

void TestJournalLog::journalRemovesOldFilesAtStartAndOnANewDay()
{
    QTemporaryDir dir;
    const QDate today = QDate::currentDate();
    const QString old = dailyLogPath(dir.path(), QString::fromLatin1(kErrorLogFolder), today.addDays(-40));
    touch(old);
    // Forty days old with thirty to keep: the constructor alone must remove the file, before a row
    // is raised.
    Journal journal(dir.path(), 30);
    QVERIFY(!QFile::exists(old));

    // Later the same day nothing more is looked at; the next day is.
    touch(old);
    journal.JournalEvent(JournalKind::Started, QString(), 0, QString(), QString(), QStringLiteral("启动服务！"));
    QVERIFY(QFile::exists(old));
    LogRetention retention(dir.path(), 30);
    // After this call today counts as handled, so the file is created again and the repeated call
    // for the same day must leave it there.
    retention.onDay(today);
    touch(old);
    retention.onDay(today);
    QVERIFY(QFile::exists(old));
    retention.onDay(today.addDays(1));
    QVERIFY(!QFile::exists(old));
    // Today's send log comes from the event raised above. It is one day old for the last clean-up,
    // well within the thirty.
    QVERIFY(QFile::exists(dailyLogPath(dir.path(), QString::fromLatin1(kSendSmsLogFolder), today)));
}

QTEST_GUILESS_MAIN(TestJournalLog)
#include "tst_journallog.moc"
