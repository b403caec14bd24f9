// The history window over a year of daily files: the month's counts and chart, a search by
// number over the year, and the memory the process needed. The files are made first (not
// measured): 365 days, 1,000,000 rows by default, three account sets, one row in ten a failure.
//   bench_history [rows]   (runs on the offscreen platform unless told otherwise)
#include "app/dailylog.h"
#include "dispatch/journal.h"
#include "dispatch/journallog.h"
#include "ui/historywindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

using namespace muhe;

namespace {

// Writes a year of daily log files into a temporary folder, then times the same kinds of query
// twice: first straight through JournalLog, then through a HistoryWindow driven by its setters and
// signals. The difference between the two shows what the window adds to the reading. Everything
// generated follows from the running row number, so a row's phone number can be worked out again
// for the search. The window's steps depend on their order, since each must have finished loading
// before the next is timed.
const QDate kFirstDay(2025, 1, 1);
constexpr int kDays = 365;

// "138" and eight digits padded with zeros: row 500000 gives 13800500000. Numbers repeat only
// after 100,000,000 rows, so with the default size the searched number belongs to a single row.
QString numberOf(qint64 row)
{
    return QStringLiteral("138%1").arg(row % 100000000, 8, 10, QLatin1Char('0'));
}

void makeYear(const QString& appDir, qint64 rows)
{
    QDir().mkpath(appDir + QStringLiteral("/SendSmsLog"));
    const QString accounts[] = {QStringLiteral("沐禾总公司"), QStringLiteral("华东分公司"),
                                QStringLiteral("华南分公司")};
    qint64 row = 0;
    for (int d = 0; d < kDays; ++d) {
        const QDate day = kFirstDay.addDays(d);
        // Computed from the running total, so the remainder is spread over the days and the last
        // day ends exactly at `rows`. With 1,000,000 rows the first day ends at 2739 and the
        // second at 5479, which makes 2739 and 2740 rows.
        const qint64 until = rows * (d + 1) / kDays;
        QByteArray bytes;
        for (int n = 1; row < until; ++row, ++n) {
            const bool failed = row % 10 == 9;
            const JournalRow journalRow =
                makeJournalRow(failed ? JournalKind::Failure : JournalKind::Success, n,
                               QDateTime(day, QTime(8, 0).addSecs(n % 36000)), accounts[row % 3], numberOf(row),
                               QStringLiteral("尊敬的客户，您的订单 %1 已发货，请注意查收。").arg(row),
                               failed ? QStringLiteral("余额不足") : QString());
            const QString line = journalFileLine(journalRow);
            // The UTF-16 byte order mark goes before every line, not only at the start of the
            // file. The text after it counts two bytes per UTF-16 unit.
            bytes.append("\xFF\xFE", 2);
            bytes.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
        }
        QFile file(dailyLogPath(appDir, QStringLiteral("SendSmsLog"), day));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    }
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so the figure at the end
// also covers making the files; the one printed right after that is the base to compare with.
long peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Waits for the window's signal, at most a minute.
template <typename Signal> bool waitFor(HistoryWindow& window, Signal signal)
{
    // The connection exists only from here on, so a signal sent earlier is missed. Callers
    // therefore start the work and wait at once, without running the event loop in between. The
    // timer belongs to `loop` and goes with it, so it cannot fire into a later wait.
    QEventLoop loop;
    QObject::connect(&window, signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which loads the platform plugin in its constructor.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir dir;
    std::printf("making %d days with %lld rows ...\n", kDays, static_cast<long long>(rows));
    makeYear(dir.path(), rows);
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(dir.path() + QStringLiteral("/SendSmsLog")).entryInfoList(QDir::Files))
        bytes += file.size();
    std::printf("  %.1f MiB of daily files; peak resident so far %ld MiB\n", double(bytes) / 1048576.0,
                peakResidentMiB());

    const JournalLog log(dir.path());
    const QDate monthFrom(2025, 6, 1), monthTo(2025, 6, 30);
    const QDate yearTo = kFirstDay.addDays(kDays - 1);
    // The middle row: with the default size it is row 500000, which lies in the file of 2 July.
    const QString wanted = numberOf(rows / 2);

    QElapsedTimer timer;
    timer.start();
    const std::vector<DailyCount> month = log.countRows(monthFrom, monthTo);
    std::printf("  counts of a month (%zu lines)          %8.1f ms\n", month.size(), milliseconds(timer));

    timer.restart();
    const std::vector<DailyCount> year = log.countRows(kFirstDay, yearTo);
    std::printf("  counts of the year (%zu lines)        %8.1f ms\n", year.size(), milliseconds(timer));

    timer.restart();
    const std::vector<JournalRow> found = log.rows(kFirstDay, yearTo, journalRowFilter(QString(), wanted), 50000);
    std::printf("  search by number over the year (%zu)   %8.1f ms\n", found.size(), milliseconds(timer));

    // The window: the month's chart and rows of its last day, then a search over the year.
    HistoryWindow window(dir.path());
    window.show();
    waitFor(window, &HistoryWindow::countsShown); // the current month: no files, the window is ready
    timer.restart();
    window.setRange(monthFrom, monthTo);
    waitFor(window, &HistoryWindow::countsShown);
    std::printf("  window: month's chart shown            %8.1f ms\n", milliseconds(timer));
    // The rows may have arrived together with the counts; waiting without asking first would then
    // last the full minute. The timer keeps running, so the next figure includes the chart's time.
    if (window.busy())
        waitFor(window, &HistoryWindow::rowsShown);
    std::printf("  window: and the day's %zu rows          %8.1f ms\n", window.shownRows().size(), milliseconds(timer));

    window.setRange(kFirstDay, yearTo);
    waitFor(window, &HistoryWindow::countsShown);
    // Loads the whole year's range, untimed, until nothing is under way, so that the wait after
    // the search cannot be ended by rows of this load.
    while (window.busy())
        waitFor(window, &HistoryWindow::rowsShown);
    // Found by its object name, which has to stay the same in the window.
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("EditSearch"));
    timer.restart();
    // The whole number is set in one change, so the typing pause is in the figure once, not once
    // per digit.
    search->setText(wanted);
    waitFor(window, &HistoryWindow::rowsShown);
    std::printf("  window: search by number over the year %8.1f ms (with the %d ms typing pause), %zu rows\n",
                milliseconds(timer), 250, window.shownRows().size());
    std::printf("  peak resident memory                   %8ld MiB\n", peakResidentMiB());
    return 0;
}
