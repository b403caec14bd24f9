/*
 * Drives the window's menu actions N9 and N14 and checks what they leave behind: message boxes,
 * the mark on the action, the autostart entry, overlays, the error log and recorded clock
 * adjustments. Each test builds its own WindowFixture, changes paths, server or timeout before
 * open(), then triggers the action and reads the results. The history of message boxes outlives a
 * single test, so it is emptied before each one; the box counts rely on that.
 */
#include "overlayrecorder.h"
#include "sntpresponder.h"
#include "windowfixture.h"

#include "platform/autostartfolder.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace muhe;
using muhe::test::OverlayRecorder;
using muhe::test::SntpResponder;
using muhe::test::WindowFixture;
using namespace std::chrono_literals;

namespace {

const auto kTitle = QStringLiteral("沐禾短信助理1.4");

// Gives an empty string when no box was shown, so a missing box fails the comparison instead of
// reading last() of an empty list.
QString lastBoxText()
{
    const auto shown = MessageBox::history();
    return shown.isEmpty() ? QString() : shown.last().text;
}

// Checks both directions, bounds excluded: with 3600 s expected and 2 s tolerance, 3601.9 s passes
// and 3602 s does not.
bool near(std::chrono::nanoseconds value, std::chrono::nanoseconds expected, std::chrono::nanoseconds tolerance)
{
    return value - expected < tolerance && expected - value < tolerance;
}

} // namespace

// Qt Test calls initTestCase() once, then init() before each data row; a slot ending in _data
// supplies the rows for its namesake.
class TestMaintenanceCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void autoStartMarkAndSwitches_data();
    void autoStartMarkAndSwitches();
    void autoStartWithoutTheRight();
    void clockRefreshed();
    void clockRefreshRefused_data();
    void clockRefreshRefused();
};

void TestMaintenanceCommands::initTestCase()
{
    // Without a fallback answer a box would wait for a click that no test here makes.
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
}

void TestMaintenanceCommands::init()
{
    MessageBox::clearHistory();
}

void TestMaintenanceCommands::autoStartMarkAndSwitches_data()
{
    QTest::addColumn<bool>("entryAtStart");
    QTest::newRow("no entry at start") << false;
    QTest::newRow("entry at start") << true;
}

void TestMaintenanceCommands::autoStartMarkAndSwitches()
{
    QFETCH(bool, entryAtStart);
    const auto set = QStringLiteral("设置开机【启动】成功！");
    const auto unset = QStringLiteral("设置开机【不启动】成功！");

    WindowFixture f;
    const AutoStartFolder folder(f.autoStartPath);
    // The entry of this program on this folder (another folder's is not this one's mark).
    const QStringList command{QCoreApplication::applicationFilePath(), QStringLiteral("--app-dir"),
                              f.service.app.context.AppDir, QStringLiteral("-KelSrv"), QStringLiteral("5000")};
    // Written before open(), because the mark is compared as soon as the window is open.
    if (entryAtStart)
        QCOMPARE(folder.writeEntry(kTitle, command), QString());
    f.open();
    QAction* n9 = f.action(QStringLiteral("N9"));
    QCOMPARE(n9->isChecked(), entryAtStart);

    n9->trigger();
    QCOMPARE(lastBoxText(), entryAtStart ? unset : set);
    QCOMPARE(n9->isChecked(), !entryAtStart);
    QCOMPARE(folder.hasEntry(kTitle), !entryAtStart);

    // The second trigger undoes the first, so mark and entry must be back at their starting state.
    n9->trigger();
    QCOMPARE(lastBoxText(), entryAtStart ? set : unset);
    QCOMPARE(n9->isChecked(), entryAtStart);
    QCOMPARE(folder.hasEntry(kTitle), entryAtStart);
    QCOMPARE(MessageBox::history().size(), 2);

    // In this row the first trigger removed the prepared entry and the second wrote a new one, so
    // the file read here is the window's own.
    if (entryAtStart) {
        QFile entry(folder.entryPath(kTitle));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString exec = desktopExecValue(command);
        // The line breaks on both sides make this match a whole line: a key such as TryExec or an
        // extra argument would not pass.
        QVERIFY(QString::fromUtf8(entry.readAll()).contains(QStringLiteral("\nExec=") + exec + QLatin1Char('\n')));
    }
}

void TestMaintenanceCommands::autoStartWithoutTheRight()
{
    // A folder this process cannot write, for root as well: one below a file.
    WindowFixture f;
    QFile file(f.autoStartFolder.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A path through a regular file cannot be created, whatever the permissions are.
    f.autoStartPath = file.fileName() + QStringLiteral("/autostart");
    f.open();
    QAction* n9 = f.action(QStringLiteral("N9"));
    QVERIFY(!n9->isChecked());

    n9->trigger();
    QCOMPARE(lastBoxText(), QStringLiteral("设置失败！"));
    // QAction::trigger() flips a checkable action before its handler runs, so an unchecked action
    // here means the mark was taken back after the failure.
    QVERIFY(!n9->isChecked());
    QVERIFY(!QFileInfo::exists(f.autoStartPath));
    QVERIFY(f.service.app.errorLogText().contains(QStringLiteral("[autostart_10005] [0_-1_-1] ")));
}

void TestMaintenanceCommands::clockRefreshed()
{
    SntpResponder server;
    QVERIFY(server.isListening());
    server.setSkew(3600000ms);
    WindowFixture f;
    f.service.app.context.TimeServer = server.address();
    f.open();
    // Created just before the trigger, so that it records this command's overlay.
    OverlayRecorder overlays;

    f.action(QStringLiteral("N14"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::history().size(), 1, 20000);
    QCOMPARE(MessageBox::history().last().caption, QStringLiteral("提示"));
    QCOMPARE(lastBoxText(), QStringLiteral("刷新成功！"));
    QCOMPARE(overlays.texts, QStringList{QStringLiteral("正在刷新，请稍候......")});
    QVERIFY(!WaitOverlay::current());
    QVERIFY(f.action(QStringLiteral("N2"))->isEnabled());
    QCOMPARE(server.requests().size(), 1);
    const auto adjustments = f.clockSetter->adjustments();
    QCOMPARE(adjustments.size(), 1);
    // The 2 s leave room for the time between the server's answer and the calculation of the
    // offset.
    QVERIFY2(near(adjustments.first(), 3600000ms, 2s), qPrintable(QString::number(adjustments.first().count())));
}

void TestMaintenanceCommands::clockRefreshRefused_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silent server") << false << QStringLiteral("no answer within 300 ms");
    QTest::newRow("server in 2100") << true << QStringLiteral("days ahead of ours, more than a year");
}

void TestMaintenanceCommands::clockRefreshRefused()
{
    QFETCH(bool, answers);
    QFETCH(QString, reason);

    SntpResponder server;
    QVERIFY(server.isListening());
    // 74 years of 365.2425 days are about 27028 days, far past the one-year limit named in the
    // expected reason. With the empty script the request still arrives and is counted below, but
    // gets no answer.
    if (answers)
        server.setSkew(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::years(74)));
    else
        server.setScript({});
    WindowFixture f;
    f.service.app.context.TimeServer = server.address();
    // The 300 ms must agree with the number in the silent row's expected reason.
    f.timeServerTimeout = answers ? 5000ms : 300ms; // an answer ends the wait at once
    f.open();
    OverlayRecorder overlays;

    f.action(QStringLiteral("N14"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::history().size(), 1, 20000);
    QCOMPARE(lastBoxText(), QStringLiteral("刷新失败！"));
    QCOMPARE(overlays.texts.size(), 1);
    QCOMPARE(server.requests().size(), 1);
    // A refused refresh must leave the clock alone, whether the answer was missing or implausible.
    QVERIFY(f.clockSetter->adjustments().isEmpty());
    QVERIFY(f.service.app.errorLogText().contains(QStringLiteral("[sntp_10004] [0_-1_-1] ")));
    QVERIFY2(f.service.app.errorLogText().contains(reason), qPrintable(f.service.app.errorLogText()));
}

QTEST_MAIN(TestMaintenanceCommands)
#include "tst_maintenancecommands.moc"
