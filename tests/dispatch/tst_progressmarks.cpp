/*
 * Checks NextMarks, which takes a mode and the marks shown so far and returns the next ones. The
 * function is given its whole state as text, so the tests feed in single steps from a table and
 * then pass each result back in to follow a full cycle.
 */
#include "dispatch/progressmarks.h"

#include <QTest>

using namespace muhe;

class TestProgressMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nextMarks_data();
    void nextMarks();
    void oneModeCyclesFromOneToSix();
};

void TestProgressMarks::nextMarks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty, step") << kStepMark << QString() << QStringLiteral("●");
    QTest::newRow("grow") << kStepMark << QStringLiteral("●●") << QStringLiteral("●●●");
    // Six marks are the limit, so the seventh step starts again with one.
    QTest::newRow("six start again") << kStepMark << QStringLiteral("●●●●●●") << QStringLiteral("●");
    QTest::newRow("waiting replaces steps") << kWaitingMark << QStringLiteral("●●●") << QStringLiteral("→");
    QTest::newRow("step replaces waiting") << kStepMark << QStringLiteral("→→") << QStringLiteral("●");
    // Marks of other modes are dropped together, mixed ones too, and one mark of the new mode
    // remains.
    QTest::newRow("stopped replaces both") << kStoppedMark << QStringLiteral("●→") << QStringLiteral("○");
    QTest::newRow("stopped grows") << kStoppedMark << QStringLiteral("○○○○○") << QStringLiteral("○○○○○○");
    // A mode without a mark of its own returns the text unchanged.
    QTest::newRow("unknown mode") << 7 << QStringLiteral("●●") << QStringLiteral("●●");
}

void TestProgressMarks::nextMarks()
{
    QFETCH(int, mode);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(NextMarks(mode, before), after);
}

void TestProgressMarks::oneModeCyclesFromOneToSix()
{
    QString marks;
    QStringList seen;
    // Eight steps from a null string go once round the cycle and two steps into the next.
    for (int i = 0; i < 8; ++i) {
        marks = NextMarks(kStepMark, marks);
        seen << marks;
    }
    QCOMPARE(seen, (QStringList{QStringLiteral("●"), QStringLiteral("●●"), QStringLiteral("●●●"),
                                QStringLiteral("●●●●"), QStringLiteral("●●●●●"), QStringLiteral("●●●●●●"),
                                QStringLiteral("●"), QStringLiteral("●●")}));
}

QTEST_GUILESS_MAIN(TestProgressMarks)
#include "tst_progressmarks.moc"
