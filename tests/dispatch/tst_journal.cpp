/*
 * Checks the journal from a single row up to its daily file. The first tests call the free
 * functions that turn a kind into caption and image, fields into a row, and a row into a file line
 * with control characters escaped. The later ones raise rows through a Journal on a temporary
 * folder, which numbers them, appends their lines to the day's file under SendSmsLog and hands the
 * rows to an observer, in one case from two threads. The files are compared as UTF-16, where each
 * line brings its own byte order mark.
 */
#include "app/dailylog.h"
#include "dispatch/journal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace muhe;

class TestJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kinds_data();
    void kinds();
    void rowAndFileLine();
    void controlCharactersAreWrittenVisibly_data();
    void controlCharactersAreWrittenVisibly();
    void journalNumbersRowsAndWritesTheDailyFile();
    void rowsOfSeveralThreadsKeepOneOrder();
    void fileThatCannotBeWrittenIsSaidOnce();
};

void TestJournal::kinds_data()
{
    // The kind is kept as a plain int and cast in kinds(), so the table pins the numeric values of
    // JournalKind as well. Reordering the enumerators fails here even if the captions move along
    // with them.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("image");
    QTest::newRow("success") << 0 << QStringLiteral("成功") << 5;
    QTest::newRow("failure") << 1 << QStringLiteral("失败") << 8;
    QTest::newRow("reminder") << 2 << QStringLiteral("提醒") << 0;
    QTest::newRow("anomaly") << 3 << QStringLiteral("异常") << 4;
    QTest::newRow("started") << 4 << QStringLiteral("启动") << 9;
    QTest::newRow("stopped") << 5 << QStringLiteral("停止") << 10;
}

void TestJournal::kinds()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(int, image);
    QCOMPARE(journalCaption(JournalKind(kind)), caption);
    QCOMPARE(journalImageIndex(JournalKind(kind)), image);
}

void TestJournal::rowAndFileLine()
{
    const JournalRow row =
        makeJournalRow(JournalKind::Success, 12, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QStringLiteral("总账套"),
                       QStringLiteral("13800000000"), QStringLiteral("您好"), QString());
    // Caption and row number are joined into one text: 成功 and 12 give 成功[12].
    QCOMPARE(row.status, QStringLiteral("成功[12]"));
    QCOMPARE(row.category, QStringLiteral("发短信"));
    QCOMPARE(row.time, QStringLiteral("2026-01-02 03:04:05"));
    // The empty remark still leaves its label 说明： in the line, so the line has seven tab-separated
    // fields whatever is empty. parseJournalLine relies on that count.
    QCOMPARE(journalFileLine(row),
             QStringLiteral("状态：成功[12]\t类别：发短信\t时间：2026-01-02 03:04:05\t账套：总账套\t号码：13800000000\t"
                            "内容：您好\t说明：\r\n"));
}

void TestJournal::controlCharactersAreWrittenVisibly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("visible");

    // Unescaped, the CR LF would end the record and the rest would read as a second row with
    // number 2. In the raw string on the right, \r, \n and \t are a backslash and a letter.
    QTest::newRow("a forged second line") << QStringLiteral("您好\r\n状态：成功[2]\t类别：发短信")
                                          << QStringLiteral(R"(您好\r\n状态：成功[2]\t类别：发短信)");
    QTest::newRow("terminal escape sequence")
        << QStringLiteral("\x1B]0;x\x07\x1B[2J") << QStringLiteral(R"(\x1B]0;x\x07\x1B[2J)");
    // Characters without a letter escape become \x and two upper-case hex digits, so 0x9B is
    // written as the four characters \x9B.
    QTest::newRow("NUL, DEL and the C1 CSI")
        << (QString(QChar(0)) + QChar(0x7F) + QChar(0x9B)) << QStringLiteral(R"(\x00\x7F\x9B)");
    // The backslash is not doubled, so ordinary paths stay readable in the log.
    QTest::newRow("backslash, quotes and emoji unchanged")
        << QStringLiteral(R"(C:\短信 "引号" 😀)") << QStringLiteral(R"(C:\短信 "引号" 😀)");
}

void TestJournal::controlCharactersAreWrittenVisibly()
{
    QFETCH(QString, text);
    QFETCH(QString, visible);

    // The same text goes into account, number, content and remark, so one comparison shows that
    // none of the four free fields skips the escaping.
    const JournalRow row =
        makeJournalRow(JournalKind::Failure, 1, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), text, text, text, text);
    QCOMPARE(journalFileLine(row), QStringLiteral("状态：失败[1]\t类别：发短信\t时间：2026-01-02 03:04:05\t账套：") +
                                       visible + QStringLiteral("\t号码：") + visible + QStringLiteral("\t内容：") +
                                       visible + QStringLiteral("\t说明：") + visible + QStringLiteral("\r\n"));
    // The row, which the list shows and nothing parses, keeps the text as it came.
    QCOMPARE(row.content, text);
}

void TestJournal::journalNumbersRowsAndWritesTheDailyFile()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    QList<JournalRow> seen;
    journal.setObserver([&seen](const JournalRow& row) { seen.append(row); });

    const JournalRow first =
        journal.JournalEvent(JournalKind::Started, QString(), 0, QString(), QString(), QStringLiteral("启动服务！"));
    const JournalRow second =
        journal.JournalEvent(JournalKind::Failure, QStringLiteral("账套一"), 3, QStringLiteral("139"),
                             QStringLiteral("a\tb"), QStringLiteral("异常"));
    // One counter runs across the kinds: the failure is number 2 although it is the first of its
    // kind.
    QCOMPARE(first.status, QStringLiteral("启动[1]"));
    QCOMPARE(second.status, QStringLiteral("失败[2]"));
    QCOMPARE(journal.rowCount(), 2);
    // Checked with no wait in between, so the observer must have been called by the time
    // JournalEvent returns.
    QCOMPARE(seen.size(), 2);

    QFile file(dailyLogPath(dir.path(), QStringLiteral("SendSmsLog"), QDate::currentDate()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (const JournalRow& row : {first, second}) {
        const QString line = journalFileLine(row);
        // The mark FF FE precedes every line, not just the first, so the file is a chain of marked
        // lines. The size is doubled because QString counts 16-bit units while append wants bytes.
        expected.append("\xFF\xFE", 2).append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    }
    QCOMPARE(file.readAll(), expected);
}

// Two threads raising rows at once: every number once, and the file and the observer see the
// rows in the order of their numbers.
void TestJournal::rowsOfSeveralThreadsKeepOneOrder()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    QStringList observed;
    // The append takes no lock although two threads raise rows; the test counts on the journal
    // calling its observer for one row at a time.
    journal.setObserver([&observed](const JournalRow& row) { observed.append(row.status); });
    constexpr int perThread = 300;
    const auto raise = [&journal](const QString& who) {
        for (int i = 0; i < perThread; ++i)
            journal.JournalEvent(JournalKind::Success, who, 0, QString(), QString(), QString());
    };
    std::thread first(raise, QStringLiteral("甲"));
    std::thread second(raise, QStringLiteral("乙"));
    first.join();
    second.join();

    QStringList expected;
    // 2 * 300 rows give 成功[1] to 成功[600], so a number that is missing, doubled or out of place
    // breaks the comparison.
    for (int number = 1; number <= 2 * perThread; ++number)
        expected << QStringLiteral("成功[%1]").arg(number);
    QCOMPARE(observed, expected);
    QFile file(dailyLogPath(dir.path(), QStringLiteral("SendSmsLog"), QDate::currentDate()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // This constructor copies the units as they are and keeps the byte order marks, so every line
    // of the text still starts with U+FEFF.
    const QString text(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    QStringList filed;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        filed << line.section(QLatin1Char('\t'), 0, 0).mid(4); // after the mark and 状态：
    QCOMPARE(filed, expected);
}

// A send log that cannot be written (here a file in the folder's place, which even root cannot
// write into) no longer loses its lines silently: the error log says so once, with the reason,
// and once more when the file can be written again; the rows still reach their observer.
void TestJournal::fileThatCannotBeWrittenIsSaidOnce()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("SendSmsLog")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Journal journal(dir.path());
    QStringList told;
    int shown = 0;
    // Set before the first row, since that row's failed write is the one that gets reported.
    journal.setFileObserver([&](const OutageLog::Subject&, const QString& line) { told << line; });
    journal.setObserver([&](const JournalRow&) { ++shown; });

    for (int i = 0; i < 3; ++i)
        journal.JournalEvent(JournalKind::Success, QStringLiteral("总公司"), 7, QStringLiteral("13800000000"),
                             QStringLiteral("第%1条").arg(i), QString());
    // With the blocker gone the folder can be created, so the next row is written and brings the
    // recovery line. The row after it finds nothing changed and reports nothing.
    QVERIFY(blocker.remove());
    journal.JournalEvent(JournalKind::Reminder, QStringLiteral("总公司"), 7, QString(), QString(),
                         QStringLiteral("数据为空！"));
    journal.JournalEvent(JournalKind::Reminder, QStringLiteral("总公司"), 7, QString(), QString(),
                         QStringLiteral("数据为空！"));

    // Three blocked rows and two later ones make five shown; one failure line and one recovery
    // line make two told.
    QCOMPARE(shown, 5);
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains(QStringLiteral("] [Lv_10000] [0_7_-1] 无法写入发送日志 SendSmsLog/：")),
             qPrintable(told[0]));
    // The system's text for ENOTDIR: SendSmsLog is a plain file where the path needs a folder.
    QVERIFY2(told[0].contains(QStringLiteral("Not a directory")), qPrintable(told[0]));
    QVERIFY2(told[1].endsWith(QStringLiteral("] [Lv_10000] [0_7_-1] 发送日志 SendSmsLog/已恢复写入")),
             qPrintable(told[1]));
    // A file that cannot be opened reads as empty text, so the counts below come out as 0 and fail
    // the comparison.
    const auto dayFile = [&](const char* folder) {
        QFile file(dailyLogPath(dir.path(), QString::fromLatin1(folder), QDate::currentDate()));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    };
    // The two lines given to the file observer must also stand in the error log's own day file.
    QCOMPARE(dayFile("ErrorLog").count(QStringLiteral("[Lv_10000]")), 2);
    // The two rows after the mend are in the file.
    QCOMPARE(dayFile("SendSmsLog").count(QStringLiteral("数据为空！")), 2);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
