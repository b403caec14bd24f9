/*
 * Checks the history window against journal files written for known days: the daily chart, the
 * totals per account set, the row list, the search, the CSV export and the notice about unreadable
 * lines. initTestCase() writes one set of rows into a shared folder, and the expected counts in
 * most tests follow from it. The window reads in the background, so each change of range, day,
 * account set or search text is followed by a wait until busy() is false before results are
 * compared.
 */
#include "journalfiles.h"

#include "app/dailylog.h"
#include "dispatch/journal.h"
#include "ui/historychart.h"
#include "ui/historywindow.h"
#include "ui/journalmodel.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace muhe;

namespace {

// A fixed date keeps the expected days independent of when the test runs; chart index n is this
// day plus n.
const QDate kFirst(2026, 6, 1);

// QVERIFY returns from this helper only. A failed write marks the test as failed, but the caller
// carries on with its next line.
void writeRow(const QString& appDir, const QDate& day, JournalKind kind, const QString& account, const QString& number)
{
    QVERIFY(muhe::test::writeJournalRow(appDir, day, kind, account, number, QStringLiteral("您的验证码")));
}

// A missing item reads as an empty text, so an unfilled cell fails the comparison instead of
// crashing the test.
QString cell(QTableWidget* table, int row, int column)
{
    return table->item(row, column) ? table->item(row, column)->text() : QString();
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void chartAndTotalsOfTheRange();
    void accountSetNarrowsChartAndRows();
    void searchCoversTheRange_data();
    void searchCoversTheRange();
    void exportsWhatIsShownAsCsvWithMark();
    void unreadableLinesAreSaid();

private:
    void open(HistoryWindow& window);
    QTemporaryDir m_dir;
};

void TestHistoryWindow::initTestCase()
{
    // June: 总公司 2 成功 on the 1st, 1 失败 on the 3rd; 分公司 1 成功 on the 3rd.
    writeRow(m_dir.path(), kFirst, JournalKind::Success, QStringLiteral("总公司"), QStringLiteral("13800000001"));
    writeRow(m_dir.path(), kFirst, JournalKind::Success, QStringLiteral("总公司"), QStringLiteral("13800000002"));
    writeRow(m_dir.path(), kFirst.addDays(2), JournalKind::Failure, QStringLiteral("总公司"),
             QStringLiteral("13800000003"));
    writeRow(m_dir.path(), kFirst.addDays(2), JournalKind::Success, QStringLiteral("分公司"),
             QStringLiteral("13900000001"));
    // A reminder has no number and counts neither as success nor as failure: it appears in row
    // lists but not in the chart or totals.
    writeRow(m_dir.path(), kFirst.addDays(2), JournalKind::Reminder, QStringLiteral("分公司"), QString());
}

// Waits for the reading that follows show() before setting the range, then for the range itself.
// Adding 29 days to June 1 gives June 30, thus 30 days with both ends included.
void TestHistoryWindow::open(HistoryWindow& window)
{
    window.show();
    QTRY_VERIFY(!window.busy());
    window.setRange(kFirst, kFirst.addDays(29));
    QTRY_VERIFY(!window.busy());
}

void TestHistoryWindow::chartAndTotalsOfTheRange()
{
    HistoryWindow window(m_dir.path());
    open(window);
    auto* chart = window.findChild<HistoryChart*>(QStringLiteral("HistoryChart"));
    QCOMPARE(chart->days().size(), size_t(30));
    QCOMPARE(chart->days()[0].success, 2);
    QCOMPARE(chart->days()[2].success, 1);
    QCOMPARE(chart->days()[2].failure, 1);
    QCOMPARE(chart->days()[1].success + chart->days()[1].failure, 0);

    auto* totals = window.findChild<QTableWidget*>(QStringLiteral("TotalsTable"));
    QCOMPARE(totals->rowCount(), 3);
    QCOMPARE(cell(totals, 0, 0), QStringLiteral("分公司"));
    QCOMPARE(cell(totals, 0, 1), QStringLiteral("1"));
    QCOMPARE(cell(totals, 1, 0), QStringLiteral("总公司"));
    QCOMPARE(cell(totals, 1, 2), QStringLiteral("1"));
    QCOMPARE(cell(totals, 2, 0), QStringLiteral("合计"));
    // The last row sums up all account sets: 3 successes and 1 failure make 4, with the reminder
    // left out.
    QCOMPARE(cell(totals, 2, 3), QStringLiteral("4"));

    // A click on the 3rd's bar shows that day's rows, the reminder among them.
    window.pickDay(kFirst.addDays(2));
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.shownRows().size(), size_t(3));
    QCOMPARE(window.findChild<QTableView*>(QStringLiteral("RowsView"))->model()->rowCount(), 3);
}

void TestHistoryWindow::accountSetNarrowsChartAndRows()
{
    HistoryWindow window(m_dir.path());
    open(window);
    auto* accounts = window.findChild<QComboBox*>(QStringLiteral("ComboAccount"));
    QCOMPARE(accounts->count(), 3); // 全部账套, 分公司, 总公司
    window.pickDay(kFirst.addDays(2));
    QTRY_VERIFY(!window.busy());
    // Chosen by the item's data rather than its position, so the order of the entries does not
    // matter. The picked day stays in force: of the three rows on the 3rd, the success and the
    // reminder of this account set remain.
    accounts->setCurrentIndex(accounts->findData(QStringLiteral("分公司")));
    QTRY_VERIFY(!window.busy());
    auto* chart = window.findChild<HistoryChart*>(QStringLiteral("HistoryChart"));
    QCOMPARE(chart->days()[0].success, 0);
    QCOMPARE(chart->days()[2].success, 1);
    QCOMPARE(chart->days()[2].failure, 0);
    QCOMPARE(window.shownRows().size(), size_t(2));
    // The choice stays when the range is read again.
    window.setRange(kFirst, kFirst.addDays(5));
    QTRY_VERIFY(!window.busy());
    QCOMPARE(accounts->currentData().toString(), QStringLiteral("分公司"));
}

void TestHistoryWindow::searchCoversTheRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::newRow("a number") << QStringLiteral("13800000003") << 1;
    QTest::newRow("part of numbers") << QStringLiteral("138") << 3;
    // The reminder has no number, so the second hit shows that the search also looks at the
    // account set.
    QTest::newRow("an account set") << QStringLiteral("分公司") << 2;
    QTest::newRow("nothing") << QStringLiteral("99999") << 0;
}

void TestHistoryWindow::searchCoversTheRange()
{
    QFETCH(QString, text);
    QFETCH(int, rows);
    HistoryWindow window(m_dir.path());
    open(window);
    window.findChild<QLineEdit*>(QStringLiteral("EditSearch"))->setText(text);
    // Waiting for busy() alone could end before the search has begun. The label naming the text
    // shows that it was taken up, even when it finds nothing.
    QTRY_VERIFY(window.findChild<QLabel*>(QStringLiteral("LB_Rows"))->text().contains(text));
    QTRY_VERIFY(!window.busy());
    QCOMPARE(int(window.shownRows().size()), rows);
}

void TestHistoryWindow::exportsWhatIsShownAsCsvWithMark()
{
    HistoryWindow window(m_dir.path());
    open(window);
    window.pickDay(kFirst);
    QTRY_VERIFY(!window.busy());
    const QString path = m_dir.filePath(QStringLiteral("out.csv"));
    // An empty result means success; otherwise the text describes the error, as for the missing
    // folder below, which is not created.
    QCOMPARE(window.exportCsv(path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The mark takes three bytes and is cut off before decoding. The header and the two rows of
    // June 1 make three lines; the empty piece after a final line break is skipped.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).contains(QStringLiteral("13800000001")));
    QVERIFY(!window.exportCsv(m_dir.filePath(QStringLiteral("no/such/folder/out.csv"))).isEmpty());
}

void TestHistoryWindow::unreadableLinesAreSaid()
{
    // Uses its own folder, because a broken line in the shared one would show up in the other
    // tests too.
    QTemporaryDir dir;
    writeRow(dir.path(), kFirst, JournalKind::Success, QStringLiteral("总公司"), QStringLiteral("1"));
    QVERIFY(
        appendDailyLine(dir.path(), QString::fromLatin1(kSendSmsLogFolder), QStringLiteral("不是记录\r\n"), kFirst));
    HistoryWindow window(dir.path());
    open(window);
    auto* problems = window.findChild<QLabel*>(QStringLiteral("LB_Problems"));
    QVERIFY(problems->isVisible());
    // One good row and one broken line were written for the day; only the broken one may be
    // counted.
    QVERIFY(problems->text().contains(QStringLiteral("1 行")));
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
