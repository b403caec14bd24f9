// The event list at a million rows: time per arriving row as the list grows and once it is full,
// one header sort, the model's resident memory, and a full repaint of the visible rows.
//   bench_ui [rows]   (default 1000000; runs on the offscreen platform unless told otherwise)
#include "dispatch/journal.h"
#include "ui/journalmodel.h"
#include "ui/journalrowdelegate.h"
#include "ui/pictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTableView>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

using namespace muhe;

namespace {

double residentMegabytes()
{
    malloc_trim(0); // what the rows of a finished batch left free is not the model's
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Rows as the service makes them: mostly sends, some failures and reminders.
class RowSource {
public:
    JournalRow next()
    {
        ++m_number;
        const JournalKind kind = m_number % 50 == 0   ? JournalKind::Failure
                                 : m_number % 97 == 0 ? JournalKind::Reminder
                                                      : JournalKind::Success;
        const QString mobile = QStringLiteral("138%1").arg(m_number % 100000000, 8, 10, QLatin1Char('0'));
        const QString content =
            QStringLiteral("【沐禾】您的订单%1已发货，请注意查收，如有疑问请联系客服。").arg(m_number);
        return makeJournalRow(kind, static_cast<int>(m_number), m_start.addSecs(m_number), m_accounts[m_number % 3],
                              mobile, content, kind == JournalKind::Failure ? QStringLiteral("余额不足") : QString());
    }

private:
    qint64 m_number = 0;
    const QDateTime m_start = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
    const QString m_accounts[3] = {QStringLiteral("沐禾总公司"), QStringLiteral("沐禾上海分公司"),
                                   QStringLiteral("沐禾北京分公司")};
};

// Microseconds per row for `count` arriving rows; `afterEach` runs after each (the view's part).
double arrivals(JournalModel& model, RowSource& source, int count, const std::function<void()>& afterEach = {})
{
    std::vector<JournalRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(source.next());
    QElapsedTimer timer;
    timer.start();
    for (const JournalRow& row : rows) {
        model.addRow(row);
        if (afterEach)
            afterEach();
    }
    return double(timer.nsecsElapsed()) / 1000.0 / count;
}

// The list as the main window sets it up, shown, the newest row selected with each arrival.
void configureView(QTableView& view, JournalModel& model)
{
    view.setModel(&model);
    view.setItemDelegate(new JournalRowDelegate(&view));
    model.setStatusIcons([](int index) { return Pictures::statusImage(index); });
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setIconSize(QSize(24, 24));
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(26);
    const int widths[] = {118, 60, 145, 100, 110, 600, 300};
    for (int column = 0; column < JournalModel::ColumnCount; ++column)
        view.horizontalHeader()->resizeSection(column, widths[column]);
    view.resize(964, 420);
    view.show();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int step = total / 10;

    RowSource source;
    const double before = residentMegabytes();
    JournalModel model(total);
    std::printf("arriving rows, model alone (list capacity %d):\n", total);
    for (int filled = 0; filled < total; filled += step)
        std::printf("  %8d -> %8d rows: %6.2f us/row\n", filled, filled + step, arrivals(model, source, step));
    const double filledMegabytes = residentMegabytes() - before;
    std::printf("  full list, oldest dropped:  %6.2f us/row\n", arrivals(model, source, step));
    std::printf("resident memory of the model at %d rows: %.1f MB (%.0f bytes/row)\n", model.rowCount(),
                filledMegabytes, filledMegabytes * 1024 * 1024 / model.rowCount());

    const auto viewArrivals = [&source](JournalModel& listModel, int count) {
        QTableView listView;
        configureView(listView, listModel);
        const auto showNewest = [&listView, &listModel] {
            listView.selectionModel()->setCurrentIndex(listModel.index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            listView.scrollToTop();
        };
        return arrivals(listModel, source, count, showNewest);
    };
    {
        JournalModel defaultList(100000);
        arrivals(defaultList, source, 100000);
        std::printf("arriving rows with the list view at the default 100,000 rows: %8.2f us/row\n",
                    viewArrivals(defaultList, 2000));
    }
    std::printf("arriving rows with the list view at %d rows:            %8.2f us/row\n", model.rowCount(),
                viewArrivals(model, 500));

    QTableView view;
    configureView(view, model);

    QElapsedTimer timer;
    timer.start();
    model.sortRows(JournalModel::Content, false);
    std::printf("header sort of %d rows by 内容: %.0f ms\n", model.rowCount(), double(timer.elapsed()));
    timer.restart();
    model.sortRows(JournalModel::Time, true);
    std::printf("header sort of %d rows by 时间: %.0f ms\n", model.rowCount(), double(timer.elapsed()));
    std::printf("arriving rows after the sort (oldest dropped from the sorted rows): %6.2f us/row\n",
                arrivals(model, source, 20000));

    constexpr int repaints = 200;
    view.viewport()->repaint();
    timer.restart();
    for (int i = 0; i < repaints; ++i)
        view.viewport()->repaint();
    std::printf("full repaint of the visible rows (%d rows, 964 x 420): %.2f ms\n", view.viewport()->height() / 26 + 1,
                double(timer.nsecsElapsed()) / 1e6 / repaints);
    std::printf("resident memory of the process now: %.1f MB\n", residentMegabytes());
    return 0;
}
