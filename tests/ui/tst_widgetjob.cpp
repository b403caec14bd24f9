#include "ui/waitoverlay.h"
#include "ui/widgetjob.h"

#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace muhe;

namespace {

// What a job's thread waits for, and what it found; outlives the test function, as the thread may.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<int> handOverAfterwards{0}; // 1 ran, 2 dropped

    void wait() const { opened.wait_for(std::chrono::seconds(30)); }
};

} // namespace

class TestWidgetJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resultReachesTheWidgetAfterTheOverlay();
    void aGoneWidgetGetsNothing();
    void jobWithoutResultRunsOnTheRunner();
};

void TestWidgetJob::resultReachesTheWidgetAfterTheOverlay()
{
    QWidget widget;
    widget.resize(600, 400);
    widget.show();
    WidgetJob job(&widget);
    auto gate = std::make_shared<Gate>();
    QStringList seen;
    const bool started = job.start<QWidget>(
        {.overlay = QStringLiteral("正在检查，请稍候......")},
        [gate](const WidgetJob::Link&) {
            gate->wait();
            return QStringLiteral("done");
        },
        [&seen, &job](QWidget&, const QString& result) {
            seen << result << (job.running() ? QStringLiteral("running") : QStringLiteral("free"))
                 << (WaitOverlay::current() ? QStringLiteral("overlay") : QStringLiteral("no overlay"));
        });
    QVERIFY(started);
    QVERIFY(job.running());
    QTRY_VERIFY(WaitOverlay::current());
    QCOMPARE(WaitOverlay::current()->text(), QStringLiteral("正在检查，请稍候......"));
    // One job at a time.
    QVERIFY(!job.start({}, [](const WidgetJob::Link&) {}));

    gate->open.set_value();
    QTRY_COMPARE(seen, (QStringList{QStringLiteral("done"), QStringLiteral("free"), QStringLiteral("no overlay")}));
    QVERIFY(!job.running());
}

void TestWidgetJob::aGoneWidgetGetsNothing()
{
    auto gate = std::make_shared<Gate>();
    bool done = false;
    {
        QWidget widget;
        WidgetJob job(&widget);
        job.start<QWidget>(
            {.usesProgram = true},
            [gate](const WidgetJob::Link& link) {
                gate->wait();
                gate->handOverAfterwards = link.run<QWidget>([](QWidget&) {}) ? 1 : 2;
                return link.gone();
            },
            [&done](QWidget&, bool) { done = true; });
    }
    // The widget and the job's owner went while the job waited; the job goes on alone.
    gate->open.set_value();
    QTRY_COMPARE(gate->handOverAfterwards.load(), 2);
    QCoreApplication::processEvents();
    QVERIFY(!done);
}

void TestWidgetJob::jobWithoutResultRunsOnTheRunner()
{
    QWidget widget;
    std::vector<std::thread> threads;
    WidgetJob job(&widget, [&threads](std::function<void()> body) { threads.emplace_back(std::move(body)); });
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> ran{false};
    QVERIFY(job.start({}, [gate, &ran](const WidgetJob::Link&) {
        gate->wait();
        ran = true;
    }));
    QCOMPARE(threads.size(), size_t(1));
    QVERIFY(job.running());
    gate->open.set_value();
    threads.front().join();
    // Freed on the job's own thread, with no turn of the main thread.
    QVERIFY(ran);
    QVERIFY(!job.running());
}

QTEST_MAIN(TestWidgetJob)
#include "tst_widgetjob.moc"
