#include "app/mainthreadhandover.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace muhe;

class TestMainThreadHandOver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsOnTheMainThreadAndWaits();
    void shutdownReleasesWaitersAndDropsTasks();
    void throwingTaskReleasesItsCaller();
};

void TestMainThreadHandOver::runsOnTheMainThreadAndWaits()
{
    MainThreadHandOver handOver(this);
    QThread* ranOn = nullptr;
    QVERIFY(handOver.run([&] { ranOn = QThread::currentThread(); })); // at once on the main thread
    QCOMPARE(ranOn, QThread::currentThread());

    std::atomic<bool> returned{false};
    int value = 0;
    std::thread background([&] {
        handOver.run([&] {
            ranOn = QThread::currentThread();
            value = 42;
        });
        returned = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000); // QTRY spins the event loop that runs the task
    background.join();
    QCOMPARE(ranOn, QThread::currentThread());
    QCOMPARE(value, 42);
}

void TestMainThreadHandOver::shutdownReleasesWaitersAndDropsTasks()
{
    MainThreadHandOver handOver(this);
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    std::thread background([&] { result = handOver.run([&] { ran = true; }) ? 1 : 0; });
    // The main thread processes no events here, so the task cannot run: shutdown must release
    // the waiting thread, and the task, once its event is delivered, must not run late.
    handOver.shutdown();
    background.join();
    QCoreApplication::processEvents();
    QCOMPARE(result.load(), 0);
    QVERIFY(!ran);
    QVERIFY(!handOver.run([&] { ran = true; }));
}

// A task that throws must neither leave its caller waiting nor escape into the event loop: the
// caller gets the exception, and the main thread goes on with the next task.
void TestMainThreadHandOver::throwingTaskReleasesItsCaller()
{
    MainThreadHandOver handOver(this);
    std::atomic<bool> returned{false};
    QString caught;
    int after = 0;
    std::thread background([&] {
        try {
            handOver.run([] { throw std::runtime_error("list update failed"); });
        } catch (const std::runtime_error& error) {
            caught = QString::fromUtf8(error.what());
        }
        handOver.run([&] { after = 1; });
        returned = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
    background.join();
    QCOMPARE(caught, QStringLiteral("list update failed"));
    QCOMPARE(after, 1);
}

QTEST_GUILESS_MAIN(TestMainThreadHandOver)
#include "tst_mainthreadhandover.moc"
