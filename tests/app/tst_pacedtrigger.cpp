#include "app/pacedtrigger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace muhe;

class TestPacedTrigger : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void burstIsMergedAndNothingIsLeftBehind();
    void deliverNowRunsAtOnce();
};

// A thread leaves items and requests after each, as fast as it can: the runs pick every item up,
// in order, in far fewer runs than requests, and the requester never waits for the main thread.
void TestPacedTrigger::burstIsMergedAndNothingIsLeftBehind()
{
    constexpr int items = 3000;
    constexpr auto interval = std::chrono::milliseconds(50);
    std::mutex mutex;
    std::vector<int> left;
    std::vector<int> taken;
    int runs = 0;
    PacedTrigger trigger(this, interval, [&] {
        ++runs;
        std::lock_guard lock(mutex);
        taken.insert(taken.end(), left.begin(), left.end());
        left.clear();
    });

    QElapsedTimer elapsed;
    elapsed.start();
    // The main thread runs no events until the requester has ended: it cannot have waited.
    std::thread requester([&] {
        for (int i = 0; i < items; ++i) {
            {
                std::lock_guard lock(mutex);
                left.push_back(i);
            }
            trigger.request();
        }
    });
    requester.join();
    QTRY_COMPARE_WITH_TIMEOUT(int(taken.size()), items, 10000);
    QCoreApplication::processEvents(); // a last run, if one was asked for, finds nothing more

    std::vector<int> expected(items);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(taken, expected);
    QVERIFY2(runs <= 1 + elapsed.elapsed() / interval.count(),
             qPrintable(QStringLiteral("%1 runs in %2 ms").arg(runs).arg(elapsed.elapsed())));
}

void TestPacedTrigger::deliverNowRunsAtOnce()
{
    int runs = 0;
    PacedTrigger trigger(this, std::chrono::hours(1), [&runs] { ++runs; });
    trigger.deliverNow();
    trigger.deliverNow(); // whatever the pace
    QCOMPARE(runs, 2);
    // A request within the interval waits for it.
    trigger.request();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 2);
}

QTEST_GUILESS_MAIN(TestPacedTrigger)
#include "tst_pacedtrigger.moc"
