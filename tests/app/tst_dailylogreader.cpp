/*
 * Tests reading the daily logs back, from raw bytes to lines. dailyBytes builds the content of a
 * file, and split feeds it to a DailyLineSplitter in pieces of a chosen size, then calls finish
 * and collects the lines. readDailyFile is tested on real paths, where the outcome tells a file
 * read to its end from one that is too large, missing or not a regular file. The last test covers
 * printableLogLine, which makes control characters visible.
 */
#include "journalfiles.h"

#include "app/dailylogreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace muhe;
using muhe::test::words;

namespace {

// Lines as the journal writes them: a mark before each, UTF-16LE, CR LF.
QByteArray dailyBytes(const QStringList& lines)
{
    // The lines are passed without their ends, which are added here. An empty line therefore still
    // takes 6 bytes: the mark, CR and LF.
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes.append("\xFF\xFE", 2);
        const QString full = line + QStringLiteral("\r\n");
        bytes.append(reinterpret_cast<const char*>(full.utf16()), full.size() * 2);
    }
    return bytes;
}

QStringList split(const QByteArray& bytes, qsizetype piece, qint64* cut = nullptr)
{
    QStringList lines;
    DailyLineSplitter splitter([&](QStringView line) { lines.append(line.toString()); });
    // The last piece is usually shorter, so its length is limited to the bytes that remain.
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        splitter.feed(bytes.constData() + at, std::min(piece, bytes.size() - at));
    // A last line without an end is handed over only when the splitter learns that no more bytes
    // follow, so finish has to come before the results are read.
    splitter.finish();
    if (cut)
        *cut = splitter.cutLines();
    return lines;
}

} // namespace

class TestDailyLogReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitsWhateverThePieces_data();
    void splitsWhateverThePieces();
    void overlongLineIsCutAndCounted();
    void readsOnlyRegularFilesUpToTheBound();
    void printableLineKeepsTabsOnly();
};

void TestDailyLogReader::splitsWhateverThePieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // The emoji is a surrogate pair of four bytes, so small pieces cut through the middle of a
    // character as well as through marks and line ends.
    const QStringList two{QStringLiteral("状态：成功[1]\t号码：138"), QStringLiteral("第二行 😀")};
    QTest::newRow("journal lines") << dailyBytes(two) << two;
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // The literal is in two parts because b is a hexadecimal digit and would otherwise be read as
    // part of the escape before it. The length is given because the text contains a zero byte.
    QTest::newRow("no line end at the end") << dailyBytes({QStringLiteral("a")}) + QByteArray("\xFF\xFE"
                                                                                              "b\0",
                                                                                              4)
                                            << words("a b");
    QTest::newRow("odd byte at the end dropped")
        << dailyBytes({QStringLiteral("a")}) + QByteArray("x", 1) << words("a");
    QTest::newRow("LF alone, no marks") << QByteArray("a\0\n\0b\0\n\0", 8) << words("a b");
    QTest::newRow("empty lines stay") << dailyBytes({QString(), QStringLiteral("x"), QString()})
                                      << (QStringList{QString(), QStringLiteral("x"), QString()});
}

void TestDailyLogReader::splitsWhateverThePieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    // Sizes 1, 3 and 7 split the two bytes of a unit across calls, while 1 MiB passes each of
    // these inputs in a single call. The lines must not depend on it.
    for (qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), qsizetype(1) << 20})
        QCOMPARE(split(bytes, piece), lines);
}

void TestDailyLogReader::overlongLineIsCutAndCounted()
{
    // The 5000 units beyond the limit must vanish without becoming a line of their own, and the
    // line after them must be found again. The counter goes up by one for the cut line, not by the
    // units dropped.
    const QString longLine(DailyLineSplitter::kMaxLineUnits + 5000, QLatin1Char('x'));
    qint64 cut = 0;
    const QStringList lines = split(dailyBytes({longLine, QStringLiteral("next")}), 4093, &cut);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).size(), DailyLineSplitter::kMaxLineUnits);
    QCOMPARE(lines.at(1), QStringLiteral("next"));
    QCOMPARE(cut, 1);
}

void TestDailyLogReader::readsOnlyRegularFilesUpToTheBound()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("2026-06-15.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(dailyBytes({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
    out.close();

    QStringList seen;
    const auto collect = [&](QStringView line) {
        seen.append(line.toString());
        return true;
    };
    DailyFileRead read = readDailyFile(file, collect);
    QCOMPARE(read.outcome, DailyFileRead::Outcome::Read);
    QCOMPARE(seen, (words("一 二 三")));

    seen.clear();
    // That is 2 bytes for the mark, 2 for the character and 4 for CR LF. The bound falls exactly
    // on the end of the first line, so that line is still delivered before the reader reports the
    // file as too large.
    read = readDailyFile(file, collect, 8); // the first line is 8 bytes
    QCOMPARE(read.outcome, DailyFileRead::Outcome::TooLarge);
    QCOMPARE(seen, words("一"));
    QVERIFY(!read.problem.isEmpty());

    QCOMPARE(readDailyFile(dir.filePath(QStringLiteral("none.txt")), collect).outcome, DailyFileRead::Outcome::Missing);

    // The link points to a file that was read without trouble above, so the refusal comes from the
    // link itself and not from its target.
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(file, link));
    QCOMPARE(readDailyFile(link, collect).outcome, DailyFileRead::Outcome::NotARegularFile);

    // A FIFO neither blocks the reader nor is read.
    const QString fifo = dir.filePath(QStringLiteral("fifo.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(readDailyFile(fifo, collect).outcome, DailyFileRead::Outcome::NotARegularFile);
    QCOMPARE(readDailyFile(dir.path(), collect).outcome, DailyFileRead::Outcome::NotARegularFile);
}

void TestDailyLogReader::printableLineKeepsTabsOnly()
{
    // Tabs separate fields and stay. ESC and CR come out as visible text, so a logged message
    // cannot send control sequences to a terminal.
    QCOMPARE(printableLogLine(u"a\tb\x1B[31m\tc\r"), QStringLiteral("a\tb\\x1B[31m\tc\\r"));
}

QTEST_GUILESS_MAIN(TestDailyLogReader)
#include "tst_dailylogreader.moc"
