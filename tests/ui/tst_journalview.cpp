#include "ui/journalmodel.h"
#include "ui/journalview.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSet>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTest>

using namespace muhe;

namespace {

const QDateTime kMorning(QDate(2026, 6, 15), QTime(8, 0, 0));

// The list as the main window shows it, at its default size.
struct List {
    explicit List(int capacity = 1000)
        : model(capacity)
    {
        view.setModel(&model);
        view.resize(964, 420);
        view.show();
        // A QVERIFY here would leave only the constructor and let the test go on with a view that
        // is not on screen; qFatal ends the whole run.
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the list was not shown");
    }

    // Rows number `next` on, oldest first, in one batch as the window's hand-over brings them.
    void add(int count, JournalKind kind = JournalKind::Success)
    {
        // Numbers are consecutive and times one second apart, row 1 at 08:00:01, so sorting by
        // time also sorts by number. `next` carries on between calls: after add(40) and add(3) the
        // next row is 44.
        std::vector<JournalRow> rows;
        for (int i = 0; i < count; ++i, ++next)
            rows.push_back(makeJournalRow(
                kind, next, kMorning.addSecs(next), QStringLiteral("总公司"), QStringLiteral("13800000000"),
                QStringLiteral("第%1条：").arg(next) + QString(60, QChar(0x5185)), QStringLiteral("说明%1").arg(next)));
        model.addRows(rows);
    }
    QString statusAt(int row) const { return model.index(row, JournalModel::Status).data().toString(); }
    // The row at the top of the viewport, by its status text.
    QString topRowInSight() const { return statusAt(view.rowAt(1)); }
    // Empty unless exactly one row is selected, so a comparison with a status text also fails when
    // a second row has joined the selection.
    QString selectedRow() const
    {
        const QModelIndexList rows = view.selectionModel()->selectedRows();
        return rows.size() == 1 ? statusAt(rows.first().row()) : QString();
    }
    // In viewport coordinates, which is why the mouse events go to view.viewport(). The point
    // depends on the current scrolling, so work it out after the last scroll; for a row out of
    // sight it lies outside the viewport.
    QPoint cellPoint(int row, int column, int dx = 20) const
    {
        return {view.columnViewportPosition(column) + dx, view.rowViewportPosition(row) + view.rowHeight(row) / 2};
    }
    void click(int row, int column, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, cellPoint(row, column));
    }

    // Declared before the view and so destroyed after it: setModel takes no ownership, and the
    // view refers to the model until its own end.
    JournalModel model;
    JournalView view;
    int next = 1;
};

// Weighted brightness from 0 for black to 255 for white. Cyan comes to (0.587 + 0.114) * 255,
// about 179, and pure red to about 76.
double luminance(QColor colour)
{
    return 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue();
}

} // namespace

class TestJournalView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aClickLeavesTheViewWhereItIs_data();
    void aClickLeavesTheViewWhereItIs();
    void theKeyboardMovesTheView();
    void newRowsLeaveTheUsersSelectionAndView_data();
    void newRowsLeaveTheUsersSelectionAndView();
    void rowsStayReadableOnADarkPalette();
};

void TestJournalView::aClickLeavesTheViewWhereItIs_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("scrolledRight"); // pixels, before the click
    QTest::addColumn<bool>("moving");       // the hand moves a little while the button is down
    QTest::newRow("内容, partly visible") << int(JournalModel::Content) << 0 << false;
    QTest::newRow("内容, a shaking hand") << int(JournalModel::Content) << 0 << true;
    QTest::newRow("说明, partly visible") << int(JournalModel::Remark) << 400 << false;
    QTest::newRow("说明, a shaking hand") << int(JournalModel::Remark) << 400 << true;
    QTest::newRow("状态, scrolled half out") << int(JournalModel::Status) << 60 << true;
}

void TestJournalView::initTestCase()
{
    // The wait in aClickLeavesTheViewWhereItIs is built on this interval, so a short one keeps its
    // five data rows quick: 100 + 100 + 400 = 600 ms each.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(100);
}

void TestJournalView::aClickLeavesTheViewWhereItIs()
{
    QFETCH(int, column);
    QFETCH(int, scrolledRight);
    QFETCH(bool, moving);
    List list;
    list.add(30);
    list.view.horizontalScrollBar()->setValue(scrolledRight);
    // The cell has to be cut off on one side to begin with. With a fully visible cell there would
    // be no reason to scroll, and the test would prove nothing.
    QVERIFY(list.view.columnViewportPosition(column) + list.view.columnWidth(column) > list.view.viewport()->width() ||
            list.view.columnViewportPosition(column) < 0);

    // The last row in sight, half cut off at the bottom.
    const int row = list.view.rowAt(list.view.viewport()->height() - 2);
    // The larger offset makes up for the scrolling: with the column's left edge at -60, 70 lands
    // at x = 10, while 20 would land at -40, outside the viewport.
    const QPoint at = list.cellPoint(row, column, column == JournalModel::Status ? 70 : 20);
    if (moving) {
        // Sent one by one, because mouseClick leaves no room for a movement between press and
        // release.
        QTest::mousePress(list.view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(list.view.viewport(), at + QPoint(3, 1));
        QTest::mouseRelease(list.view.viewport(), Qt::LeftButton, {}, at + QPoint(3, 1));
    } else {
        QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(list.selectedRow(), list.statusAt(row));
    // The view would scroll once a double click is ruled out: a wait past that moment, not a
    // synchronisation.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100 + 400);
    QCOMPARE(list.view.horizontalScrollBar()->value(), scrolledRight);
    QCOMPARE(list.view.verticalScrollBar()->value(), 0);
}

void TestJournalView::theKeyboardMovesTheView()
{
    List list;
    list.add(30);
    const int lastInSight = list.view.rowAt(list.view.viewport()->height() - 2);
    // The click sets the current cell, from which the arrow keys start. Two steps down lead past
    // the half-visible row to one below the viewport, so the view has to scroll.
    list.click(lastInSight, JournalModel::Status);
    QTest::keyClick(&list.view, Qt::Key_Down);
    QTest::keyClick(&list.view, Qt::Key_Down);
    QCOMPARE(list.selectedRow(), list.statusAt(lastInSight + 2));
    QVERIFY(list.view.verticalScrollBar()->value() > 0);
    for (int i = 0; i < JournalModel::Content; ++i)
        QTest::keyClick(&list.view, Qt::Key_Right);
    QVERIFY(list.view.horizontalScrollBar()->value() > 0);
}

void TestJournalView::newRowsLeaveTheUsersSelectionAndView_data()
{
    QTest::addColumn<int>("scrolledDown"); // rows, before the new ones
    QTest::addColumn<int>("clickedRow");   // -1: none
    QTest::addColumn<bool>("sorted");      // by time, oldest first, the list full
    QTest::addColumn<bool>("follows");     // the newest row is selected and shown

    QTest::newRow("at the top, nothing selected: the newest shows") << 0 << -1 << false << true;
    QTest::newRow("at the top, a row selected") << 0 << 3 << false << false;
    // The list has already selected row 0 by itself. The click turns it into the user's own
    // choice, and from then on newer rows must not take the selection over.
    QTest::newRow("at the top, the newest row clicked") << 0 << 0 << false << false;
    QTest::newRow("scrolled down, nothing selected") << 5 << -1 << false << false;
    QTest::newRow("scrolled down, a row selected") << 5 << 8 << false << false;
    QTest::newRow("sorted and full: the oldest goes from above the view") << 5 << 8 << true << false;
}

void TestJournalView::newRowsLeaveTheUsersSelectionAndView()
{
    QFETCH(int, scrolledDown);
    QFETCH(int, clickedRow);
    QFETCH(bool, sorted);
    QFETCH(bool, follows);
    // The first 40 rows fill the smaller capacity exactly, so the four added later make the list
    // drop old ones.
    List list(sorted ? 40 : 1000);
    list.add(40);
    QCOMPARE(list.selectedRow(), QStringLiteral("成功[40]")); // nobody chose yet: the newest
    if (sorted)
        list.model.sortRows(JournalModel::Time, true);
    // The bar counts rows, not pixels: with the newest row on top, 5 brings 成功[35] to the top of
    // the viewport.
    list.view.verticalScrollBar()->setValue(scrolledDown);
    if (clickedRow >= 0)
        list.click(clickedRow, JournalModel::Number);
    // Kept as texts because new rows shift the indexes: unsorted, row 3 is 成功[37] and becomes row
    // 7 once four newer rows stand above it. Without a click this is the selection the list made
    // itself.
    const QString selected = list.selectedRow();
    const QString inSight = list.topRowInSight();

    // Two batches, the second of another kind: a list that follows has to do so twice and end at
    // number 44, not at 43.
    list.add(3);
    list.add(1, JournalKind::Reminder);
    if (follows) {
        QCOMPARE(list.selectedRow(), QStringLiteral("提醒[44]"));
        QCOMPARE(list.topRowInSight(), QStringLiteral("提醒[44]"));
        QCOMPARE(list.view.verticalScrollBar()->value(), 0);
    } else {
        QCOMPARE(list.selectedRow(), selected);
        QCOMPARE(list.topRowInSight(), inSight);
    }
    if (clickedRow >= 0) {
        // Until the user clears the selection (Ctrl+click) and goes back to the top.
        const int row = list.view.selectionModel()->selectedRows().first().row();
        // The new rows may have moved the selected row out of the viewport, where a click would
        // not reach it.
        list.view.scrollTo(list.model.index(row, 0));
        list.click(row, JournalModel::Number, Qt::ControlModifier);
        QVERIFY(!list.view.selectionModel()->hasSelection());
        list.view.verticalScrollBar()->setValue(0);
        list.add(1);
        QCOMPARE(list.selectedRow(), QStringLiteral("成功[45]"));
    }
}

// On a dark desktop the list follows the palette: every row, plain, striped or selected, shows
// on a dark background, and its text (plain, red for failures, blue for reminders) stands out
// lighter. Checked on the pixels of the 内容 cell of a selected, a striped and a plain row of
// each kind.
void TestJournalView::rowsStayReadableOnADarkPalette()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(dark);

    List list;
    QVERIFY(list.model.darkScheme());
    for (const JournalKind kind :
         {JournalKind::Success, JournalKind::Failure, JournalKind::Reminder, JournalKind::Success, JournalKind::Failure,
          JournalKind::Reminder, JournalKind::Started})
        list.add(1, kind);
    const QImage painted = list.view.viewport()->grab().toImage();
    const int left = list.view.columnViewportPosition(JournalModel::Content);
    QSet<QRgb> backgrounds;
    for (int row = 0; row < 7; ++row) {
        const int top = list.view.rowViewportPosition(row);
        const QColor background(painted.pixel(left + 3, top + list.view.rowHeight(row) / 2));
        backgrounds.insert(background.rgb());
        double contrast = 0;
        for (int x = left + 3; x < left + 200; ++x)
            for (int y = top + 2; y < top + list.view.rowHeight(row) - 2; ++y)
                contrast = std::max(contrast, luminance(QColor(painted.pixel(x, y))) - luminance(background));
        QVERIFY2(luminance(background) < 90,
                 qPrintable(QStringLiteral("row %1 on %2").arg(row).arg(background.name())));
        QVERIFY2(contrast > 90, qPrintable(QStringLiteral("row %1: text hardly lighter than %2 (%3)")
                                               .arg(row)
                                               .arg(background.name())
                                               .arg(contrast)));
    }
    QCOMPARE(backgrounds.size(), 3); // plain, striped, selected
    QApplication::setPalette(QPalette());
    QTRY_VERIFY(!list.model.darkScheme()); // and back to the classic colours
}

QTEST_MAIN(TestJournalView)
#include "tst_journalview.moc"
