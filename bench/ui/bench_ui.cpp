// The event list at a million rows and the window under a burst.
//   bench_ui [--rows N] [--seconds S] [--rate R] [--only model|batches|burst]
// model:   time per arriving row in the model alone as the list grows and once it is full, one
//          header sort, the model's resident memory, a full repaint of the visible rows, and the
//          search box narrowing the whole list at each keystroke;
// batches: the cost of one hand-over's batch (R rows/s, a batch every kRowPace) with the list view attached,
//          at 100,000 rows and at N rows;
// burst:   the main window at 100,000 and at N rows while a thread raises R journal rows a second
//          for S seconds: the main thread's busy share (its CPU time over the wall time) and how
//          long an input event (posted every 5 ms from another thread) waits at most.
// Runs on the offscreen platform unless told otherwise; defaults N = 1,000,000, S = 20, R = 300.
#include "app/appcontext.h"
#include "app/clock.h"
#include "data/connections/connectionregistry.h"
#include "dispatch/journal.h"
#include "dispatch/serviceui.h"
#include "ui/journalfilter.h"
#include "ui/journalmodel.h"
#include "ui/journalview.h"
#include "ui/mainwindow.h"
#include "ui/pictures.h"
#include "ui/waitoverlay.h"
#include "ui/windowserviceui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace muhe;

namespace {

struct Options {
    int rows = 1000000;
    int seconds = 20;
    int rate = 300;
    QString only;
};

double residentMegabytes()
{
    malloc_trim(0); // what the rows of a finished batch left free is not the model's
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Rows as the service makes them: mostly sends, some failures and reminders.
class RowSource {
public:
    struct Event {
        JournalKind kind;
        QString mobile;
        QString content;
        QString remark;
    };

    Event nextEvent()
    {
        ++m_number;
        const JournalKind kind = m_number % 50 == 0   ? JournalKind::Failure
                                 : m_number % 97 == 0 ? JournalKind::Reminder
                                                      : JournalKind::Success;
        return {kind, QStringLiteral("138%1").arg(m_number % 100000000, 8, 10, QLatin1Char('0')),
                QStringLiteral("【沐禾】您的订单%1已发货，请注意查收，如有疑问请联系客服。").arg(m_number),
                kind == JournalKind::Failure ? QStringLiteral("余额不足") : QString()};
    }

    JournalRow next()
    {
        const Event event = nextEvent();
        return makeJournalRow(event.kind, static_cast<int>(m_number), m_start.addSecs(m_number),
                              m_accounts[m_number % 3], event.mobile, event.content, event.remark);
    }

    std::vector<JournalRow> batch(int count)
    {
        std::vector<JournalRow> rows;
        rows.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            rows.push_back(next());
        return rows;
    }

private:
    qint64 m_number = 0;
    const QDateTime m_start = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
    const QString m_accounts[3] = {QStringLiteral("沐禾总公司"), QStringLiteral("沐禾上海分公司"),
                                   QStringLiteral("沐禾北京分公司")};
};

void fill(JournalModel& model, RowSource& source, int count)
{
    constexpr int chunk = 50000;
    for (int filled = 0; filled < count; filled += chunk)
        model.addRows(source.batch(std::min(chunk, count - filled)));
}

// Microseconds per row for `count` rows arriving one at a time.
double arrivals(JournalModel& model, RowSource& source, int count)
{
    const std::vector<JournalRow> rows = source.batch(count);
    QElapsedTimer timer;
    timer.start();
    for (const JournalRow& row : rows)
        model.addRow(row);
    return double(timer.nsecsElapsed()) / 1000.0 / count;
}

// The list as the main window shows it, at its default size.
void showList(JournalView& view, JournalModel& model)
{
    view.setModel(&model);
    model.setStatusIcons([](int index) { return Pictures::statusImage(index); });
    view.resize(964, 420);
    view.show();
    QApplication::processEvents();
}

void modelFigures(const Options& options)
{
    const int total = options.rows;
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

    JournalView view;
    showList(view, model);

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

    // The search box: each keystroke narrows the whole list again, as one types a number.
    JournalFilter filter(&model);
    JournalView found;
    found.setModel(&filter);
    found.resize(964, 420);
    found.show();
    QCoreApplication::processEvents();
    std::printf("search box over %d rows, as one types:\n", model.rowCount());
    QString typed;
    for (const QChar key : QStringLiteral("1380004")) {
        typed += key;
        timer.restart();
        filter.setText(typed);
        found.viewport()->repaint();
        std::printf("  \"%s\": %6.1f ms, %d rows\n", qPrintable(typed), double(timer.nsecsElapsed()) / 1e6,
                    filter.rowCount());
    }
    timer.restart();
    filter.setText(QString());
    std::printf("  cleared: %6.1f ms\n", double(timer.nsecsElapsed()) / 1e6);
}

// One hand-over's batch into a full list with the view shown: inserted, laid out and painted.
void batchFigures(const Options& options)
{
    const auto pace = WindowServiceUi::kRowPace;
    const int batchRows = std::max(1, static_cast<int>(options.rate * pace.count() / 1000));
    std::printf("a batch of %d rows (%d rows/s every %d ms) with the list view shown:\n", batchRows, options.rate,
                static_cast<int>(pace.count()));
    for (const int listRows : {100000, options.rows}) {
        RowSource source;
        JournalModel model(listRows);
        fill(model, source, listRows);
        JournalView view;
        showList(view, model);
        for (const bool userSelected : {false, true}) {
            if (userSelected) // the user clicks row 5 to read it: the view keeps it in place
                QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                                  view.visualRect(model.index(5, JournalModel::Number)).center());
            constexpr int batches = 100;
            std::vector<std::vector<JournalRow>> prepared;
            for (int i = 0; i < batches; ++i)
                prepared.push_back(source.batch(batchRows));
            QElapsedTimer timer;
            double insertMs = 0;
            double paintMs = 0;
            timer.start();
            for (const auto& batch : prepared) {
                const double beforeInsert = threadCpuMs();
                model.addRows(batch);
                const double beforePaint = threadCpuMs();
                view.viewport()->repaint(); // what the next paint event does
                paintMs += threadCpuMs() - beforePaint;
                insertMs += beforePaint - beforeInsert;
            }
            const double wallUs = double(timer.nsecsElapsed()) / 1000.0 / batches;
            const double insertUs = insertMs * 1000.0 / batches;
            const double paintUs = paintMs * 1000.0 / batches;
            std::printf("  %8d rows, %s: CPU %7.1f us/batch inserting, %7.1f us painting (wall %7.1f); %6.1f us/row\n",
                        listRows, userSelected ? "user's selection kept" : "newest shown        ", insertUs, paintUs,
                        wallUs, (insertUs + paintUs) / batchRows);
        }
    }
}

// The main window at `listRows` rows under a burst of journal rows from another thread.
void burst(const Options& options, int listRows)
{
    QTemporaryDir dir;
    AppContext context;
    context.applyStartupDefaults(dir.path());
    QFile::remove(dir.filePath(QStringLiteral("config.ini")));
    QFile ini(dir.filePath(QStringLiteral("config.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("[Other]\nListRows=%1\n").arg(listRows).toUtf8());
    ini.close();
    context.CurAccountName = QStringLiteral("沐禾总公司");
    ConnectionRegistry registry(context);
    SteadyClock clock;
    MainWindow::Options windowOptions;
    windowOptions.autoStartFolder = dir.filePath(QStringLiteral("autostart"));
    MainWindow window(context, registry, clock, windowOptions);

    RowSource source;
    const int prefill = listRows - 10;
    for (int filled = 0; filled < prefill; filled += 50000)
        window.addJournalRows(source.batch(std::min(50000, prefill - filled)));
    // The first show switches the service on; without a configuration it only says so.
    window.show();
    if (!QTest::qWaitFor([] { return !WaitOverlay::current(); }, 20000))
        std::printf("  (the service's start overlay is still up)\n");
    QTest::qWait(500);

    std::atomic<bool> running{true};
    std::atomic<long> raised{0};
    // The worker's side: rows at the given rate, each made, numbered and written to the day's file.
    std::thread producer([&] {
        RowSource events;
        const auto period = std::chrono::nanoseconds(1000000000LL / options.rate);
        auto next = std::chrono::steady_clock::now();
        while (running) {
            const RowSource::Event event = events.nextEvent();
            window.serviceUi().journalEvent(event.kind, event.mobile, event.content, event.remark);
            ++raised;
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    // Input: an event every 5 ms from outside; how long each waits for the main thread.
    std::atomic<qint64> longestWaitNs{0};
    std::atomic<long> probes{0};
    QElapsedTimer since;
    since.start();
    std::thread input([&] {
        while (running) {
            const qint64 posted = since.nsecsElapsed();
            QMetaObject::invokeMethod(
                &window,
                [&, posted] {
                    const qint64 waited = since.nsecsElapsed() - posted;
                    qint64 longest = longestWaitNs;
                    while (waited > longest && !longestWaitNs.compare_exchange_weak(longest, waited)) {
                    }
                    ++probes;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const double cpuBefore = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(options.seconds * 1000, &window, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = threadCpuMs() - cpuBefore;
    running = false;
    producer.join();
    input.join();

    std::printf("  %8d rows: %ld rows in %.1f s; main thread CPU %5.2f %% (%.1f us/row); "
                "longest input wait %.1f ms over %ld events\n",
                listRows, raised.load(), wallMs / 1000, 100 * cpuMs / wallMs, 1000 * cpuMs / double(raised.load()),
                double(longestWaitNs.load()) / 1e6, probes.load());
    window.shutdown();
}

Options parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments.at(i);
        const QString& value = arguments.at(i + 1);
        if (name == QLatin1String("--rows"))
            options.rows = value.toInt();
        else if (name == QLatin1String("--seconds"))
            options.seconds = value.toInt();
        else if (name == QLatin1String("--rate"))
            options.rate = value.toInt();
        else if (name == QLatin1String("--only"))
            options.only = value;
    }
    options.rows = std::max(options.rows, 1000);
    options.seconds = std::max(options.seconds, 1);
    options.rate = std::max(options.rate, 1);
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const Options options = parse(QCoreApplication::arguments());
    const auto wanted = [&options](const char* part) {
        return options.only.isEmpty() || options.only == QLatin1String(part);
    };
    if (wanted("model"))
        modelFigures(options);
    if (wanted("batches"))
        batchFigures(options);
    if (wanted("burst")) {
        std::printf("the main window under %d rows/s for %d s:\n", options.rate, options.seconds);
        for (const int listRows : {100000, options.rows})
            burst(options, listRows);
    }
    return 0;
}
