#include "app/clock.h"
#include "app/wakesignal.h"
#include "dispatch/sendpacer.h"

#include <QTest>

using namespace muhe;

namespace {

// The clock's time at each of `sends` slots taken one after the other.
QList<std::int64_t> slotTimes(SendPacer& pacer, ManualClock& clock, const WakeSignal& wake, int sends)
{
    QList<std::int64_t> times;
    for (int i = 0; i < sends; ++i) {
        if (!pacer.waitForSlot(wake, [] { return false; }))
            qFatal("a slot was refused");
        times << clock.tickMs();
    }
    return times;
}

} // namespace

class TestSendPacer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noSecondHoldsMoreThanTheRate_data();
    void noSecondHoldsMoreThanTheRate();
    void noCapNeverWaits();
    void idleTimeIsNotSavedUp();
    void giveUpEndsTheWaitWithoutASlot();
};

void TestSendPacer::noSecondHoldsMoreThanTheRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("1 a second") << 1;
    QTest::newRow("3 a second, slots not a whole ms apart") << 3;
    QTest::newRow("20 a second") << 20;
    QTest::newRow("300 a second") << 300;
    QTest::newRow("more than 1000 a second") << 1500;
}

void TestSendPacer::noSecondHoldsMoreThanTheRate()
{
    QFETCH(int, rate);
    ManualClock clock(0);
    WakeSignal wake;
    SendPacer pacer(clock);
    pacer.setMaxRate(rate);
    const std::int64_t start = clock.tickMs();

    const QList<std::int64_t> times = slotTimes(pacer, clock, wake, 3 * rate + 1);
    QCOMPARE(times.first(), start); // the first send waits for nothing
    for (qsizetype i = 0; i + rate < times.size(); ++i)
        QVERIFY2(times[i + rate] - times[i] > 1000, // also in a window that holds both its ends
                 qPrintable(QStringLiteral("slots %1 and %2").arg(i).arg(i + rate)));
    // ... and no more than that: three seconds (and a millisecond each) for three seconds' worth.
    QCOMPARE(times.last() - times.first(), 3003);
}

void TestSendPacer::noCapNeverWaits()
{
    ManualClock clock(0);
    WakeSignal wake;
    SendPacer pacer(clock);
    pacer.setMaxRate(20);
    pacer.setMaxRate(0);
    const std::int64_t start = clock.tickMs();
    QCOMPARE(slotTimes(pacer, clock, wake, 100), QList<std::int64_t>(100, start));
}

void TestSendPacer::idleTimeIsNotSavedUp()
{
    ManualClock clock(0);
    WakeSignal wake;
    SendPacer pacer(clock);
    pacer.setMaxRate(10);
    slotTimes(pacer, clock, wake, 5);
    clock.advance(std::chrono::seconds(60));
    const std::int64_t back = clock.tickMs();
    // Sixty idle seconds buy no rush: the first send goes at once, the next ones at the pace.
    QCOMPARE(slotTimes(pacer, clock, wake, 3), (QList<std::int64_t>{back, back + 101, back + 201}));
}

void TestSendPacer::giveUpEndsTheWaitWithoutASlot()
{
    ManualClock clock(0);
    WakeSignal wake;
    SendPacer pacer(clock);
    pacer.setMaxRate(2);
    const std::int64_t start = clock.tickMs();
    slotTimes(pacer, clock, wake, 1);

    // A stop that comes during the wait for the second slot.
    int asked = 0;
    QVERIFY(!pacer.waitForSlot(wake, [&] { return ++asked > 1; }));
    QCOMPARE(asked, 2);
    // A stop already requested waits for nothing.
    const std::int64_t stoppedAt = clock.tickMs();
    QVERIFY(!pacer.waitForSlot(wake, [] { return true; }));
    QCOMPARE(clock.tickMs(), stoppedAt);
    // The slot given up is still the next one.
    QCOMPARE(slotTimes(pacer, clock, wake, 1), QList<std::int64_t>{start + 501});
}

QTEST_GUILESS_MAIN(TestSendPacer)
#include "tst_sendpacer.moc"
