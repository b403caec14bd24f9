/*
 * Writes real log files in temporary folders and compares their bytes with what the journal is
 * expected to produce. The tests send lines through appendDailyLine or WriteErrorLog, ask
 * dailyLogPath where the day's file lies, and read it back with readAll. The expected bytes come
 * from onDisk, which builds one record: a mark followed by the text. Several tests then disturb
 * the file or its folder between two lines, or before the first, and check where the next line
 * goes or how the failure is reported.
 */
#include "app/dailylog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace muhe;

namespace {

// What one line must look like on disk: the byte-order mark, then UTF-16LE.
QByteArray onDisk(const QString& line)
{
    // Each record carries its own mark, so a file of several lines has one before each line and
    // not just one at its start.
    QByteArray bytes("\xFF\xFE", 2);
    // size() counts UTF-16 units, so twice that is the byte count: "a\r\n" gives 3 units, 6 bytes,
    // and 8 with the mark. utf16() has the host's byte order, which equals the disk order on a
    // little-endian machine.
    bytes.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    return bytes;
}

// Returns an empty array both for a file that cannot be opened and for an empty one, so a
// comparison with an empty result does not tell the two apart.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs each private slot as a test of its own. A slot ending in _data is run first and
// fills the table from which QFETCH reads in the slot of the same name.
class TestDailyLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorLogLineFormat();
    void writeErrorLogCreatesFolderAndAppends();
    void concurrentWritersNeverInterleave();
    void lineLongerThanTheOldBufferIsWrittenWhole();
    void unwritableFolderIsSwallowed();
    void createdFoldersAndFilesAreOwnerAndGroupOnly();
    void fileTakenAwayIsStartedAgain_data();
    void fileTakenAwayIsStartedAgain();
    void nextDayGoesToItsOwnFile();
    void onlyRegularFilesAreWritten_data();
    void onlyRegularFilesAreWritten();
};

// Checks the text alone, with a fixed moment, so no file or clock is involved. The two numbers
// passed in become the second and third in the last bracket: -1 and 0 give [0_-1_0].
void TestDailyLog::errorLogLineFormat()
{
    const QDateTime moment(QDate(2026, 6, 15), QTime(8, 30, 5));
    QCOMPARE(errorLogLine(moment, -1, 0, QStringLiteral("S_10001"), QStringLiteral("连接失败")),
             QStringLiteral("[2026-06-15 08:30:05] [S_10001] [0_-1_0] 连接失败\r\n"));
    // An empty message still leaves the space after the bracket, so the fields before it keep
    // their shape.
    QCOMPARE(errorLogLine(moment, 12, -1, QStringLiteral("Lv_10000"), QString()),
             QStringLiteral("[2026-06-15 08:30:05] [Lv_10000] [0_12_-1] \r\n"));
    // A message from outside (a driver's text, an answer) stays one line.
    QCOMPARE(
        errorLogLine(moment, -1, 0, QStringLiteral("S_10001"), QStringLiteral("失败\r\n[2026] [S_10001] 伪造\x1B[0m")),
        QStringLiteral(R"([2026-06-15 08:30:05] [S_10001] [0_-1_0] 失败\r\n[2026] [S_10001] 伪造\x1B[0m)") +
            QStringLiteral("\r\n"));
}

void TestDailyLog::writeErrorLogCreatesFolderAndAppends()
{
    QTemporaryDir dir;
    // Three levels are missing here, so the first append has to create the whole chain as well as
    // the log folder in it.
    const QString appDir = dir.path() + QStringLiteral("/not/yet/there");
    const QString path = dailyLogPath(appDir, QStringLiteral("ErrorLog"), QDate::currentDate());
    QVERIFY(path.endsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt")));

    // A file that exists from earlier in the day keeps its bytes and gains the mark and the line.
    QVERIFY(appendDailyLine(appDir, QStringLiteral("ErrorLog"), QStringLiteral("earlier\r\n")));
    // WriteErrorLog takes no moment, so the test cannot know the time in the line. It therefore
    // checks the start and the end of the text and, further down, its exact length.
    WriteErrorLog(appDir, -1, 0, QStringLiteral("S_10001"), QStringLiteral("失败"));

    const QByteArray bytes = readAll(path);
    const QByteArray first = onDisk(QStringLiteral("earlier\r\n"));
    QVERIFY(bytes.startsWith(first));
    // Skips the first record and the second mark, then halves the remaining bytes to get units.
    // "earlier\r\n" is 9 units, so its record has 20 bytes and the second text starts at byte 22.
    const QString second = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + first.size() + 2),
                                              (bytes.size() - first.size() - 2) / 2);
    QCOMPARE(bytes.mid(first.size(), 2), QByteArray("\xFF\xFE", 2));
    QVERIFY2(second.startsWith(QLatin1Char('[')) && second.endsWith(QStringLiteral("] [S_10001] [0_-1_0] 失败\r\n")),
             qPrintable(second));
    // Encoding the decoded text again must give the full length. An odd byte at the end would be
    // lost in the halving above and shows up only here.
    QCOMPARE(bytes.size(), first.size() + onDisk(second).size());
}

// Four threads append 300 lines each to the same file. A record has 202 units, 406 bytes with its
// mark, so 1200 whole records make 487200 bytes.
void TestDailyLog::concurrentWritersNeverInterleave()
{
    QTemporaryDir dir;
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. dir is shared
        // by reference and outlives them through the joins below.
        threads.emplace_back([&dir, t] {
            // Each thread fills its lines with a character of its own, the code points following
            // one another from 甲. All of them take one UTF-16 unit, which keeps the records
            // equally long.
            const QString line = QString(200, QChar(u'甲' + t)) + QStringLiteral("\r\n");
            for (int i = 0; i < kLines; ++i)
                appendDailyLine(dir.path(), QStringLiteral("SendSmsLog"), line);
        });
    }
    for (auto& thread : threads)
        thread.join();

    const QByteArray bytes = readAll(dailyLogPath(dir.path(), QStringLiteral("SendSmsLog"), QDate::currentDate()));
    const qsizetype recordSize = onDisk(QString(200, u'甲') + QStringLiteral("\r\n")).size();
    // The results of the appends are not looked at in the threads, so this is where a lost or
    // shortened line is noticed.
    QCOMPARE(bytes.size(), recordSize * kThreads * kLines);
    for (qsizetype offset = 0; offset < bytes.size(); offset += recordSize) {
        const QByteArray record = bytes.mid(offset, recordSize);
        // Takes the first character after the mark, low byte first: 0x32 and 0x75 give 0x7532,
        // which is 甲. The casts to quint8 keep a byte above 0x7F from being sign-extended into the
        // high bits.
        const QChar fill(static_cast<char16_t>(quint8(record[2]) | quint8(record[3]) << 8));
        // The whole record must repeat that one character, so a piece of another thread's line
        // inside it fails. The order in which the threads' records follow one another is left
        // open.
        QCOMPARE(record, onDisk(QString(200, fill) + QStringLiteral("\r\n")));
    }
}

// The record has 70002 units, 140006 bytes with the mark, and must arrive in one piece with
// nothing cut off.
void TestDailyLog::lineLongerThanTheOldBufferIsWrittenWhole()
{
    QTemporaryDir dir;
    const QString line = QString(70000, u'长') + QStringLiteral("\r\n");
    QVERIFY(appendDailyLine(dir.path(), QStringLiteral("SendSmsLog"), line));
    QCOMPARE(readAll(dailyLogPath(dir.path(), QStringLiteral("SendSmsLog"), QDate::currentDate())), onDisk(line));
}

void TestDailyLog::unwritableFolderIsSwallowed()
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/ErrorLog"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QVERIFY(!appendDailyLine(dir.path(), QStringLiteral("ErrorLog"), QStringLiteral("x")));
    // There is no result to check: an exception leaving the call would fail the test by itself.
    WriteErrorLog(dir.path(), 1, 2, QStringLiteral("T"), QStringLiteral("lost")); // must not raise
}

void TestDailyLog::createdFoldersAndFilesAreOwnerAndGroupOnly()
{
    QTemporaryDir dir;
    // Gives the permission bits without the file type. A path that cannot be examined gives 0,
    // which matches none of the modes expected below, so a missing folder fails too.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // Kept for comparison, because a folder that was already there must not have its mode changed
    // by the append.
    const mode_t existing = mode(dir.path());
    // With nothing masked, the modes seen are the ones the program asks for.
    const mode_t previousMask = ::umask(0);
    const bool written = appendDailyLine(dir.path() + QStringLiteral("/a/b"), QStringLiteral("SendSmsLog"),
                                         QStringLiteral("13800000000 验证码 1234\r\n"));
    ::umask(previousMask);
    // Checked only after the mask is back: a failing QVERIFY returns at once, and the mask belongs
    // to the whole process, so later tests would run with nothing masked.
    QVERIFY(written);

    QCOMPARE(mode(dir.path()), existing);
    // Every level the append had to create is checked, not just the innermost one that holds the
    // file.
    for (const QString& folder : {QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/a/b/SendSmsLog")})
        QCOMPARE(mode(dir.path() + folder), 0750u);
    QCOMPARE(
        mode(dailyLogPath(dir.path() + QStringLiteral("/a/b"), QStringLiteral("SendSmsLog"), QDate::currentDate())),
        0640u);
}

void TestDailyLog::fileTakenAwayIsStartedAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("file deleted") << QStringLiteral("delete");
    QTest::newRow("file moved away") << QStringLiteral("move");
    QTest::newRow("folder deleted") << QStringLiteral("folder");
}

// The day's file stays open between lines; whatever takes it away, the next line starts it again
// at its path rather than going into the file that is gone.
void TestDailyLog::fileTakenAwayIsStartedAgain()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString folder = QStringLiteral("SendSmsLog");
    const QString path = dailyLogPath(dir.path(), folder, QDate::currentDate());
    // The first line leaves the file open. On a POSIX system a removed or renamed file stays
    // writable through its open descriptor, so a second write could succeed and still be missing
    // at the path.
    QVERIFY(appendDailyLine(dir.path(), folder, QStringLiteral("first\r\n")));
    if (how == QLatin1String("delete"))
        QVERIFY(QFile::remove(path));
    else if (how == QLatin1String("move"))
        QVERIFY(QFile::rename(path, path + QStringLiteral(".old")));
    else
        QVERIFY(QDir(dir.filePath(folder)).removeRecursively());
    // In the row where the folder was deleted, this append has to create the folder again before
    // the file.
    QVERIFY(appendDailyLine(dir.path(), folder, QStringLiteral("second\r\n")));
    QCOMPARE(readAll(path), onDisk(QStringLiteral("second\r\n")));
    // The moved file must still hold just the first line, which shows that the second did not
    // follow it to its new name.
    if (how == QLatin1String("move"))
        QCOMPARE(readAll(path + QStringLiteral(".old")), onDisk(QStringLiteral("first\r\n")));
}

// Passes the dates in, so the change of day needs no waiting. The second and third lines share a
// day and must land in one file, each with its own mark, while the first day's file keeps its
// single line.
void TestDailyLog::nextDayGoesToItsOwnFile()
{
    QTemporaryDir dir;
    const QString folder = QStringLiteral("ErrorLog");
    const QDate today(2026, 12, 14);
    QVERIFY(appendDailyLine(dir.path(), folder, QStringLiteral("a\r\n"), today));
    QVERIFY(appendDailyLine(dir.path(), folder, QStringLiteral("b\r\n"), today.addDays(1)));
    QVERIFY(appendDailyLine(dir.path(), folder, QStringLiteral("c\r\n"), today.addDays(1)));
    QCOMPARE(readAll(dailyLogPath(dir.path(), folder, today)), onDisk(QStringLiteral("a\r\n")));
    QCOMPARE(readAll(dailyLogPath(dir.path(), folder, today.addDays(1))),
             onDisk(QStringLiteral("b\r\n")) + onDisk(QStringLiteral("c\r\n")));
}

void TestDailyLog::onlyRegularFilesAreWritten_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("afterALine"); // planted once the file is open from a first line
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link in the day file's place") << QStringLiteral("link") << false << QStringLiteral("符号链接");
    QTest::newRow("a link put there while the file is open")
        << QStringLiteral("link") << true << QStringLiteral("符号链接");
    // Opening a FIFO for writing normally waits until a reader opens the other end, and nothing
    // reads this one, so a plain open would hang the test.
    QTest::newRow("a FIFO, which would block the open")
        << QStringLiteral("fifo") << false << QStringLiteral("不是普通文件");
    // The reason here is the system's own text for a path in which a file stands where a folder is
    // needed.
    QTest::newRow("a file in the folder's place")
        << QStringLiteral("folder") << false << QStringLiteral("Not a directory");
}

// Whatever someone puts in a day file's place, the line goes nowhere else: the file a link points
// to stays as it was, and the reason comes back for the error log.
void TestDailyLog::onlyRegularFilesAreWritten()
{
    QFETCH(QString, planted);
    QFETCH(bool, afterALine);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = QStringLiteral("SendSmsLog");
    const QString path = dailyLogPath(dir.path(), folder, QDate::currentDate());
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    // Creates the target empty. The temporary QFile closes it again at the end of the statement.
    QFile(target).open(QIODevice::WriteOnly);
    if (afterALine) {
        QVERIFY(appendDailyLine(dir.path(), folder, QStringLiteral("first\r\n")));
        // The name has to be free before the link can be planted. The writer's file was open when
        // it went, so the next append must look at the path again.
        QVERIFY(QFile::remove(path));
    } else if (planted != QLatin1String("folder")) {
        // A link or FIFO needs the log folder around it. The "folder" row skips this because a
        // plain file is to take the folder's own name.
        QVERIFY(QDir().mkpath(dir.filePath(folder)));
    }
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else if (planted == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QFile(dir.filePath(folder)).open(QIODevice::WriteOnly);

    QString failure;
    QVERIFY(!appendDailyLine(dir.path(), folder, QStringLiteral("second\r\n"), QDate::currentDate(), &failure));
    // The message begins with the day file's path in all rows, even when it is the folder that is
    // blocked, so a reader of the error log sees which file was meant.
    QVERIFY2(failure.startsWith(path) && failure.contains(reason), qPrintable(failure));
    // A line written through the link would have left 18 bytes here: the mark and the 8 units of
    // "second\r\n".
    QCOMPARE(readAll(target), QByteArray());
}

QTEST_GUILESS_MAIN(TestDailyLog)
#include "tst_dailylog.moc"
