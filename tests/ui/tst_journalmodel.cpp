/*
 * Checks the list model behind the journal: new rows enter at the top, the list is bounded by a
 * capacity, and the oldest rows leave when it is full. Sorting is a single rearrangement of the
 * rows present, not a lasting order, so later rows still go on top while eviction keeps following
 * age. Most tests attach a QAbstractItemModelTester before adding rows, so that each insertion,
 * removal and layout change is also checked against Qt's model rules. Rows come from row() and
 * results are read back with column().
 */
#include "ui/journalmodel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QTest>

using namespace muhe;

namespace {

// A fixed time keeps the formatted Time column predictable and independent of the clock.
const QDateTime kMorning(QDate(2026, 6, 15), QTime(8, 0, 0));

// The row the journal makes as row number `number`, `minutes` after eight in the morning.
JournalRow row(int number, JournalKind kind = JournalKind::Success, int minutes = 0,
               const QString& mobile = QStringLiteral("13800000000"), const QString& content = QString())
{
    // Tests that sort by time pass the row number as the minutes, so time order equals number
    // order; row 301 gets 13:01 on the same day.
    return makeJournalRow(kind, number, kMorning.addSecs(minutes * 60), QStringLiteral("总公司"), mobile, content,
                          QString());
}

// Reads the display texts from top to bottom, so the list shows order and row count at once.
QStringList column(const JournalModel& model, int column)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        texts << model.index(r, column).data().toString();
    return texts;
}

} // namespace

class TestJournalModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsArriveAtTheTopAndTheOldestGo();
    void sortsOnceAndLaterRowsStayOnTop_data();
    void sortsOnceAndLaterRowsStayOnTop();
    void dropsSortedRowsOldestFirst();
    void aBatchArrivesInOneStep_data();
    void aBatchArrivesInOneStep();
    void coloursAndImages_data();
    void coloursAndImages();
};

void TestJournalModel::rowsArriveAtTheTopAndTheOldestGo()
{
    // With room for three, adding rows 1 to 5 pushes out 1 and then 2.
    JournalModel model(3);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int number = 1; number <= 5; ++number)
        model.addRow(row(number, JournalKind::Started));

    // The newest three, newest first; their numbers keep counting every row ever added.
    QCOMPARE(column(model, JournalModel::Status),
             (QStringList{QStringLiteral("启动[5]"), QStringLiteral("启动[4]"), QStringLiteral("启动[3]")}));
    QCOMPARE(model.index(0, JournalModel::Category).data().toString(), QStringLiteral("发短信"));
    QCOMPARE(model.index(0, JournalModel::Time).data().toString(), QStringLiteral("2026-06-15 08:00:00"));
    QCOMPARE(model.index(0, JournalModel::Account).data().toString(), QStringLiteral("总公司"));
    QCOMPARE(model.headerData(JournalModel::Remark, Qt::Horizontal).toString(), QStringLiteral("说明"));
}

void TestJournalModel::sortsOnceAndLaterRowsStayOnTop_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("contents"); // column 内容 after the sort and one more row

    // Rows 1 to 5 read A, 乙, b, 甲, _; row 6 ("late") arrives after the sort.
    QTest::newRow("content descending: letters fold, other text does not")
        << int(JournalModel::Content) << false
        << QStringList{QStringLiteral("late"), QStringLiteral("甲"), QStringLiteral("乙"),
                       QStringLiteral("_"),    QStringLiteral("b"),  QStringLiteral("A")};
    // Chinese text goes by character code: 乙 (U+4E59) comes before 甲 (U+7532), while a pinyin
    // order would put jia before yi.
    QTest::newRow("content ascending") << int(JournalModel::Content) << true
                                       << QStringList{QStringLiteral("late"), QStringLiteral("A"),
                                                      QStringLiteral("b"),    QStringLiteral("_"),
                                                      QStringLiteral("乙"),   QStringLiteral("甲")};
    // All categories are equal, so a stable sort must leave the order on screen, newest first: _,
    // 甲, b, 乙, A. Falling back to the order of arrival would turn it round.
    QTest::newRow("equal texts keep the order shown")
        << int(JournalModel::Category) << true
        << QStringList{QStringLiteral("late"), QStringLiteral("_"),  QStringLiteral("甲"),
                       QStringLiteral("b"),    QStringLiteral("乙"), QStringLiteral("A")};
    // The late row is the newest by time and would belong at the bottom; it stays on top because
    // the sort is not applied again.
    QTest::newRow("time ascending") << int(JournalModel::Time) << true
                                    << QStringList{QStringLiteral("late"), QStringLiteral("A"),  QStringLiteral("乙"),
                                                   QStringLiteral("b"),    QStringLiteral("甲"), QStringLiteral("_")};
}

void TestJournalModel::sortsOnceAndLaterRowsStayOnTop()
{
    QFETCH(int, sortColumn);
    QFETCH(bool, ascending);
    QFETCH(QStringList, contents);

    JournalModel model(100);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // "_" (0x5F) sorts after "b" only because b counts as B (0x42).
    const QStringList arriving{QStringLiteral("A"), QStringLiteral("乙"), QStringLiteral("b"), QStringLiteral("甲"),
                               QStringLiteral("_")};
    for (int i = 0; i < arriving.size(); ++i)
        model.addRow(row(i + 1, JournalKind::Success, i, QStringLiteral("1380000000%1").arg(i), arriving.at(i)));

    // A persistent index stands for a selection. Sorting by content ascending moves "_" from row 0
    // to row 2, and the model has to move the index along with it.
    const QPersistentModelIndex newest = model.index(0, JournalModel::Content);
    model.sortRows(sortColumn, ascending);
    QCOMPARE(newest.data().toString(), QStringLiteral("_")); // the selection follows its row
    model.addRow(row(6, JournalKind::Success, 10, QStringLiteral("13900000000"), QStringLiteral("late")));
    QCOMPARE(column(model, JournalModel::Content), contents);
}

void TestJournalModel::dropsSortedRowsOldestFirst()
{
    JournalModel model(4);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int number = 1; number <= 4; ++number)
        model.addRow(row(number, JournalKind::Success, number));
    // The display is now 1, 2, 3, 4 from the top, so the row to drop first is no longer the bottom
    // one.
    model.sortRows(JournalModel::Time, true); // oldest at the top now
    QCOMPARE(column(model, JournalModel::Status).first(), QStringLiteral("成功[1]"));

    // Each new row pushes out the oldest, wherever the sort put it.
    for (int number = 5; number <= 9; ++number)
        model.addRow(row(number, JournalKind::Failure, number));
    // Traced: adding 5 drops 1 and gives 5, 2, 3, 4; adding 6 drops 2 and gives 6, 5, 3, 4. After
    // row 9 the four newest remain, newest first.
    QCOMPARE(column(model, JournalModel::Status), (QStringList{QStringLiteral("失败[9]"), QStringLiteral("失败[8]"),
                                                               QStringLiteral("失败[7]"), QStringLiteral("失败[6]")}));

    // Sorting by status text gives 6, 7, 8, 9 from the top. Rows 10 and 11 then push out 6 and 7
    // from the middle of the list, and 8 and 9 keep their sorted order.
    model.sortRows(JournalModel::Status, true);
    model.addRow(row(10, JournalKind::Started, 10));
    model.addRow(row(11, JournalKind::Started, 11));
    QCOMPARE(column(model, JournalModel::Status), (QStringList{QStringLiteral("启动[11]"), QStringLiteral("启动[10]"),
                                                               QStringLiteral("失败[8]"), QStringLiteral("失败[9]")}));
}

void TestJournalModel::aBatchArrivesInOneStep_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("before");  // rows 1.. present before the batch
    QTest::addColumn<bool>("sorted"); // those sorted by time, oldest on top
    QTest::addColumn<int>("batch");   // rows before+1.. in one batch
    QTest::addColumn<int>("newest");  // the row number at the top afterwards
    QTest::addColumn<int>("oldest");  // and at the bottom
    QTest::addColumn<int>("rows");

    QTest::newRow("room for all") << 10 << 2 << false << 3 << 5 << 1 << 5;
    // Six rows for four places: 1 and 2 go, and 3 becomes the oldest.
    QTest::newRow("the oldest go") << 4 << 3 << false << 3 << 6 << 3 << 4;
    // The batch alone exceeds the capacity, so both earlier rows and also the batch's own rows 3
    // and 4 are missing afterwards.
    QTest::newRow("more than the list holds: the newest stay") << 3 << 2 << false << 5 << 7 << 5 << 3;
    QTest::newRow("sorted rows go one by one, oldest first") << 4 << 4 << true << 3 << 7 << 4 << 4;
    // One place is needed, but three rows go (300 / 100), leaving 301 - 3 = 298 with row 4 as the
    // oldest. The spare room means the next additions need no removal.
    QTest::newRow("a full list sheds its oldest hundredth") << 300 << 300 << false << 1 << 301 << 4 << 298;
    // The same load on a sorted list drops just row 1, so the list stays at 300.
    QTest::newRow("sorted and full: only as many as needed") << 300 << 300 << true << 1 << 301 << 2 << 300;
}

void TestJournalModel::aBatchArrivesInOneStep()
{
    QFETCH(int, capacity);
    QFETCH(int, before);
    QFETCH(bool, sorted);
    QFETCH(int, batch);
    QFETCH(int, newest);
    QFETCH(int, oldest);
    QFETCH(int, rows);

    JournalModel model(capacity);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int number = 1; number <= before; ++number)
        model.addRow(row(number, JournalKind::Success, number));
    if (sorted)
        model.sortRows(JournalModel::Time, true);
    std::vector<JournalRow> arriving;
    for (int number = before + 1; number <= before + batch; ++number)
        arriving.push_back(row(number, JournalKind::Success, number));
    int inserted = 0;
    // Connected after the list has been filled, so the count covers the batch alone. One signal
    // for the whole batch is the point of addRows().
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&inserted] { ++inserted; });
    model.addRows(arriving);
    QCOMPARE(inserted, 1);
    QCOMPARE(model.rowCount(), rows);
    // The new rows on top, newest first; under them the rest, sorted (by time: oldest first) or
    // as they came.
    QCOMPARE(column(model, JournalModel::Status), [&] {
        QStringList expected;
        // The lower bound matters when the batch does not fit: with newest 7, batch 5 and oldest 5
        // this yields 7, 6, 5, and the loops below add nothing.
        for (int number = newest; number > newest - batch && number >= oldest; --number)
            expected << QStringLiteral("成功[%1]").arg(number);
        // Earlier rows follow the batch: upwards from the oldest if they were sorted, otherwise
        // downwards from the row just before the batch. For the full list of 300 that is 301, then
        // 300 down to 4.
        if (sorted)
            for (int number = oldest; number <= before; ++number)
                expected << QStringLiteral("成功[%1]").arg(number);
        else
            for (int number = newest - batch; number >= oldest; --number)
                expected << QStringLiteral("成功[%1]").arg(number);
        return expected;
    }());
}

void TestJournalModel::coloursAndImages_data()
{
    // The kind travels as an int and is cast back to JournalKind in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("imageIndex");
    QTest::addColumn<QColor>("text"); // black, never the style's (light on a dark desktop)
    QTest::newRow("成功") << int(JournalKind::Success) << 5 << QColor(Qt::black);
    QTest::newRow("失败 red") << int(JournalKind::Failure) << 8 << QColor(Qt::red);
    QTest::newRow("提醒 blue") << int(JournalKind::Reminder) << 0 << QColor(Qt::blue);
    QTest::newRow("异常") << int(JournalKind::Anomaly) << 4 << QColor(Qt::black);
    QTest::newRow("启动") << int(JournalKind::Started) << 9 << QColor(Qt::black);
    QTest::newRow("停止") << int(JournalKind::Stopped) << 10 << QColor(Qt::black);
}

void TestJournalModel::coloursAndImages()
{
    QFETCH(int, kind);
    QFETCH(int, imageIndex);
    QFETCH(QColor, text);

    JournalModel model(10);
    QList<int> iconsAsked;
    // The model asks this callback for its status icons. Recording the index and returning an
    // empty icon tests the choice of image without loading one.
    model.setStatusIcons([&iconsAsked](int index) {
        iconsAsked << index;
        return QIcon();
    });
    // The row under test at index 0 (plain white) and, after one more row, at index 1 (striped).
    model.addRow(row(1, static_cast<JournalKind>(kind)));
    // The same row is checked at two positions. Its image and text colour must stay with it, while
    // the background depends on the position: white at 0, the pale stripe at 1.
    for (int displayRow : {0, 1}) {
        const QModelIndex index = model.index(displayRow, JournalModel::Content);
        QCOMPARE(index.data(JournalModel::ImageIndexRole).toInt(), imageIndex);
        QCOMPARE(index.data(Qt::ForegroundRole).value<QColor>(), text);
        QCOMPARE(index.data(Qt::BackgroundRole).value<QColor>(),
                 displayRow == 1 ? QColor(0xFF, 0xFF, 0xE1) : QColor(Qt::white));
        // Reading the decoration is what makes the model call the icon callback; the next line
        // takes the recorded index out again, so each pass checks its own request.
        model.index(displayRow, JournalModel::Status).data(Qt::DecorationRole);
        QCOMPARE(iconsAsked.takeLast(), imageIndex);
        model.addRow(row(2, JournalKind::Success));
    }
}

// A core application is enough, as the model is tested without any view or window.
QTEST_GUILESS_MAIN(TestJournalModel)
#include "tst_journalmodel.moc"
