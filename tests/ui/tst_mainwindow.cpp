#include "overlayrecorder.h"
#include "urlrecorder.h"
#include "windowfixture.h"

#include "app/formats.h"
#include "dispatch/dispatchservice.h"
#include "ui/elidinglabel.h"
#include "ui/journalmodel.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using namespace muhe;
using muhe::test::OverlayRecorder;
using muhe::test::UrlRecorder;
using muhe::test::WindowFixture;

namespace {

// The first two are remarks of journal rows, by which the tests count starts and stops; the third
// is the text of a message box.
const auto kStarted = QStringLiteral("启动服务！");
const auto kStopped = QStringLiteral("停止服务！");
const auto kRefusal = QStringLiteral("当前已开启服务，请先停止服务！");

// One account set with a queue, complete gateway settings.
void prepare(WindowFixture& f)
{
    // Called before open() throughout, so that the window finds the account set and the gateway
    // settings in place. Tests that send a message put it into the same queue, KEL_A.
    f.service.addAccountSet(1, QStringLiteral("总公司"), QStringLiteral("KEL_A"), true);
    f.service.storeGatewaySettings();
}

QToolButton* button(WindowFixture& f, const QString& name)
{
    // Null when no button has this object name; the callers use the result without a check.
    return f.window().findChild<QToolButton*>(name);
}

// Shows the window and waits until the service runs.
bool showAndWaitForStart(WindowFixture& f)
{
    f.window().show();
    // The start row alone is not enough: while the overlay shows, the menus are disabled and a
    // triggered action would do nothing. The count must be exactly 1, so this serves the first
    // start of a window only. False after 20 seconds.
    return QTest::qWaitFor([&f] { return f.rowsWithRemark(kStarted) == 1 && !WaitOverlay::current(); }, 20000);
}

// Switches the running service off with its button and waits until it has stopped.
bool switchTheServiceOff(WindowFixture& f)
{
    QTest::mouseClick(button(f, QStringLiteral("B_X_Gsxx")), Qt::LeftButton);
    return QTest::qWaitFor([&f] { return f.rowsWithRemark(kStopped) == 1 && !WaitOverlay::current(); }, 20000);
}

// What a tool tip shows: rich text where it looks like markup, as a tool tip takes it.
QString shownAsToolTip(const QString& toolTip)
{
    QTextDocument shown;
    if (Qt::mightBeRichText(toolTip))
        shown.setHtml(toolTip);
    else
        shown.setPlainText(toolTip);
    return shown.toPlainText();
}

MessageBox::Shown lastBox()
{
    // A default Shown when there was no box, so that a test can poll lastBox().text before the
    // first one appears.
    const auto shown = MessageBox::history();
    return shown.isEmpty() ? MessageBox::Shown{} : shown.last();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstShowSwitchesTheServiceOnOnce();
    void refusedWhileTheServiceIsOn_data();
    void refusedWhileTheServiceIsOn();
    void headerClicksSortOnce();
    void rowColoursAsPainted();
    void runningTimeAndMinimumSize();
    void statePanelTakesTheRestOfTheBar();
    void cutPanelShowsItsTextAsTextInItsToolTip_data();
    void cutPanelShowsItsTextAsTextInItsToolTip();
    void closeAndMinimizePutTheWindowAway_data();
    void closeAndMinimizePutTheWindowAway();
    void trayCommands();
    void exitAnsweredNo();
    void exitAnsweredYes();
    void exitHandsOverToAWaitingUpgrader();
    void balanceQueryAndShellCommands();
    void noHoverLeftBehindByAModalBox();
    void aboutBox();
};

void TestMainWindow::initTestCase()
{
    // A box nobody answered in advance must never block a test.
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
}

void TestMainWindow::init()
{
    // The tests count boxes from zero, and the history outlives the window of the previous test.
    MessageBox::clearHistory();
}

void TestMainWindow::firstShowSwitchesTheServiceOnOnce()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QCOMPARE(f.window().windowTitle(), QStringLiteral("沐禾短信助理1.4"));
    QCOMPARE(f.window().findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"))->toolTip(),
             QStringLiteral("沐禾短信助理1.4"));
    QVERIFY(f.panel(0).startsWith(QStringLiteral("启动时间：")));
    // Opening the window does not start the service; showing it for the first time does.
    QVERIFY(!f.window().serviceOn());

    QVERIFY(showAndWaitForStart(f));
    QToolButton* serviceButton = button(f, QStringLiteral("B_X_Gsxx"));
    QCOMPARE(serviceButton->text(), QStringLiteral("已启动服务"));
    QCOMPARE(serviceButton->property("imageIndex").toInt(), 0);
    // The newest row is on top, so the last one is the first ever added, and it carries number 1.
    QCOMPARE(f.column(JournalModel::Status).last(), QStringLiteral("启动[1]"));
    QTRY_COMPARE(f.panel(2), QStringLiteral("账套：总公司"));
    QTRY_VERIFY(f.panel(3).startsWith(QStringLiteral("状态：已启动服务(")));

    // The caption and the image change within the click, whereas the stop row and the status panel
    // wait for the worker and need polling.
    QTest::mouseClick(serviceButton, Qt::LeftButton);
    QCOMPARE(serviceButton->text(), QStringLiteral("已停止服务"));
    QCOMPARE(serviceButton->property("imageIndex").toInt(), 1);
    QTRY_COMPARE(f.rowsWithRemark(kStopped), 1);
    QTRY_COMPARE(f.panel(3), QStringLiteral("状态：已停止服务(已停止)剩余(2222.22222222222)条"));

    // Shown again from the tray: the service stays as the user left it.
    f.window().hide();
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    QVERIFY(!f.window().serviceOn());
    QCOMPARE(serviceButton->text(), QStringLiteral("已停止服务"));

    QTest::mouseClick(serviceButton, Qt::LeftButton);
    QCOMPARE(serviceButton->property("imageIndex").toInt(), 0);
    // The count goes from 1 to 2 because the row of the first start is still in the list.
    QTRY_COMPARE(f.rowsWithRemark(kStarted), 2);
}

void TestMainWindow::refusedWhileTheServiceIsOn_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog"); // what the command opens with the service off
    QTest::newRow("N4 数据库配置") << QStringLiteral("N4") << QStringLiteral("Frm_Srv_DBCfg");
    QTest::newRow("N5 网关配置") << QStringLiteral("N5") << QStringLiteral("Frm_Srv_SmsCfg");
    QTest::newRow("N17 在线升级") << QStringLiteral("N17") << QStringLiteral("Frm_PC_UpdateVer");
    QTest::newRow("B_X_Sjkpz") << QStringLiteral("B_X_Sjkpz") << QStringLiteral("Frm_Srv_DBCfg");
    QTest::newRow("B_X_Wgpz") << QStringLiteral("B_X_Wgpz") << QStringLiteral("Frm_Srv_SmsCfg");
}

void TestMainWindow::refusedWhileTheServiceIsOn()
{
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    // Menu actions have names starting with N and are triggered directly; the B_X_ names belong to
    // tool buttons and get a real click.
    const auto run = [&] {
        if (command.startsWith(QLatin1Char('N')))
            f.action(command)->trigger();
        else
            QTest::mouseClick(button(f, command), Qt::LeftButton);
    };

    // The box is recorded and answered within the call, so the history can be read right after it.
    run();
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(lastBox().caption, QStringLiteral("提示"));
    QCOMPARE(lastBox().text, kRefusal);
    QCOMPARE(lastBox().icon, MessageBox::Icon::Information);

    QTest::mouseClick(button(f, QStringLiteral("B_X_Gsxx")), Qt::LeftButton);
    QTRY_COMPARE(f.rowsWithRemark(kStopped), 1);
    QTRY_VERIFY(!WaitOverlay::current()); // the menus are disabled while it shows
    // With the service off the command opens its dialog (closed here at once), without refusal.
    QString opened;
    // Set up before run(), because a modal dialog with an event loop of its own keeps run() from
    // returning. The timer fires inside that loop, notes the dialog's name and closes it, which
    // lets run() go on.
    QTimer::singleShot(0, &f.window(), [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    });
    run();
    // Still the one refusal from above: the second run must not add a box.
    QCOMPARE(MessageBox::history().size(), 1);
    // A dialog shown without an event loop of its own is still open here.
    if (QWidget* modal = QApplication::activeModalWidget(); opened.isEmpty() && modal) {
        opened = modal->objectName();
        modal->close();
    }
    // If no dialog came up at all, `opened` is still empty and the comparison fails.
    QCOMPARE(opened, dialog);
}

void TestMainWindow::headerClicksSortOnce()
{
    WindowFixture f;
    prepare(f);
    f.open(); // not shown: no service rows
    const QDateTime base(QDate(2026, 6, 15), QTime(9, 0));
    const QStringList numbers{QStringLiteral("13800000002"), QStringLiteral("13800000003"),
                              QStringLiteral("13800000001")};
    for (int i = 0; i < numbers.size(); ++i)
        f.window().addJournalRow(makeJournalRow(JournalKind::Success, i + 1, base.addSecs(i * 60),
                                                QStringLiteral("总公司"), numbers.at(i), QString(), QString()));
    auto* header = f.window().findChild<QTableView*>(QStringLiteral("ListView1"))->horizontalHeader();
    const auto click = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    };

    f.window().grab(); // lays the window out as a show would, without starting the service
    click(JournalModel::Time);
    QCOMPARE(f.column(JournalModel::Time),
             (QStringList{QStringLiteral("2026-06-15 09:02:00"), QStringLiteral("2026-06-15 09:01:00"),
                          QStringLiteral("2026-06-15 09:00:00")}));
    click(JournalModel::Time);
    QCOMPARE(f.column(JournalModel::Time).first(), QStringLiteral("2026-06-15 09:00:00"));
    click(JournalModel::Time);
    click(JournalModel::Number); // the direction flips whatever the column
    QCOMPARE(f.column(JournalModel::Number), (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002"),
                                                          QStringLiteral("13800000003")}));

    f.window().addJournalRow(makeJournalRow(JournalKind::Failure, 4, base.addSecs(600), QStringLiteral("总公司"),
                                            QStringLiteral("13800000000"), QString(), QString()));
    QCOMPARE(f.column(JournalModel::Number).first(), QStringLiteral("13800000000"));
    QCOMPARE(f.column(JournalModel::Status).first(), QStringLiteral("失败[4]"));
}

void TestMainWindow::rowColoursAsPainted()
{
    WindowFixture f;
    prepare(f);
    f.open();
    f.window().resize(964, 560);
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    QTRY_COMPARE(f.rowsWithRemark(kStarted), 1);
    // The service is stopped and its last row awaited before the test adds its own; a row arriving
    // later would shift the indexes used below.
    QTest::mouseClick(button(f, QStringLiteral("B_X_Gsxx")), Qt::LeftButton);
    QTRY_COMPARE(f.rowsWithRemark(kStopped), 1);
    QTRY_VERIFY(!WaitOverlay::current());

    const QDateTime now = QDateTime::currentDateTime();
    // Added before the failure, so it ends up in row 1 with the failure above it in row 0.
    f.window().addJournalRow(
        makeJournalRow(JournalKind::Reminder, 3, now, QString(), QString(), QString(), QStringLiteral("数据为空！")));
    f.window().addJournalRow(makeJournalRow(JournalKind::Failure, 4, now, QString(), QStringLiteral("13800000000"),
                                            QStringLiteral("失败的短信"), QStringLiteral("余额不足")));
    auto* view = f.window().findChild<QTableView*>(QStringLiteral("ListView1"));
    const QImage painted = view->viewport()->grab().toImage();
    const auto background = [&](int row) {
        // The right end of the 类别 cell, clear of its short text.
        const int x =
            view->columnViewportPosition(JournalModel::Category) + view->columnWidth(JournalModel::Category) - 4;
        return QColor(painted.pixel(x, view->rowViewportPosition(row) + view->rowHeight(row) / 2));
    };
    QCOMPARE(background(0), QColor(0x00, 0xFF, 0xFF)); // the newest row is selected: cyan
    QCOMPARE(background(1), QColor(0xFF, 0xFF, 0xE1)); // odd rows striped
    // Asks the model for the text colours: red for the failed message, blue for the reminder.
    QCOMPARE(f.window().journalModel().index(0, 5).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QCOMPARE(f.window().journalModel().index(1, 5).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));

    // Red text stays red on the cyan of the selection.
    const int textTop = view->rowViewportPosition(0);
    bool redText = false;
    // The column may reach beyond the viewport; the limit keeps pixel() inside the image.
    const int contentEnd = std::min(painted.width(), view->columnViewportPosition(JournalModel::Remark));
    for (int x = view->columnViewportPosition(JournalModel::Content); x < contentEnd && !redText; ++x) {
        for (int y = textTop; y < textTop + view->rowHeight(0) && !redText; ++y) {
            const QColor pixel(painted.pixel(x, y));
            // The limits leave room for smoothed edges. An even mix of red and cyan is a middle
            // grey, about 127 in each channel, and does not count, nor does cyan or black.
            redText = pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90;
        }
    }
    QVERIFY(redText);
}

void TestMainWindow::runningTimeAndMinimumSize()
{
    WindowFixture f;
    prepare(f);
    f.open();
    // One fixed moment serves for both the start time and the refresh, so the elapsed time is
    // exact however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    // 26 hours, 3 minutes and 4 seconds are 1 day, 2 hours, 3 minutes and 4 seconds: the hours
    // carry over into days. The second case stays under a day and still shows 0 days.
    f.window().setStartTime(now.addSecs(-(26 * 3600 + 3 * 60 + 4)));
    f.window().refreshRunTime(now);
    QCOMPARE(f.panel(1), QStringLiteral("已运行时间：1天2小时3分4秒"));
    f.window().setStartTime(now.addSecs(-(2 * 3600 + 5 * 60 + 9)));
    f.window().refreshRunTime(now);
    QCOMPARE(f.panel(1), QStringLiteral("已运行时间：0天2小时5分9秒"));

    // A request below the minimum in both directions is raised to 880 by 500.
    f.window().resize(600, 300);
    QCOMPARE(f.window().size(), QSize(880, 500));
}

// Panel 3 is the one that grows: at the default size it shows the whole service line, with six
// progress marks and a long balance; only a narrower window cuts it, in the middle.
void TestMainWindow::statePanelTakesTheRestOfTheBar()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    QVERIFY(switchTheServiceOff(f)); // the service writes the panels no more

    auto* panel = f.window().findChild<ElidingLabel*>(QStringLiteral("StatusPanel3"));
    auto* bar = f.window().findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    const QString line = QStringLiteral("状态：已启动服务(发送中>>>>>>)剩余(2217.22222222222)条");
    f.window().setStatePanel(line);
    QTRY_COMPARE(panel->shownText(), line);
    QCOMPARE(f.window().width(), 964);
    // Side by side at their widths, the last one up to the bar's end.
    const auto left = [&](int i) {
        return f.window().findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->mapTo(bar, QPoint()).x();
    };
    QCOMPARE(left(1) - left(0), 220);
    QCOMPARE(left(2) - left(1), 220);
    QCOMPARE(left(3) - left(2), 180);
    QVERIFY2(left(3) + panel->width() >= bar->width() - 2, qPrintable(QString::number(left(3) + panel->width())));

    f.window().setStatePanel(line + QStringLiteral("，网关答复：") + QString(40, QChar(0x5E73)));
    QTRY_VERIFY(panel->shownText() != panel->text());
    QVERIFY(panel->shownText().startsWith(QStringLiteral("状态：已启动服务(")));
    QVERIFY(panel->shownText().endsWith(QStringLiteral("平平平")));
    QVERIFY(panel->shownText().contains(QChar(0x2026)));
    QTRY_COMPARE(shownAsToolTip(panel->toolTip()), panel->text()); // set as it is painted
    QCOMPARE(f.window().width(), 964);                             // a long text does not widen the window
}

// The panel's text holds what the ERP and the gateway sent: in its tool tip, markup in it is text.
void TestMainWindow::cutPanelShowsItsTextAsTextInItsToolTip_data()
{
    QTest::addColumn<QString>("outside");
    QTest::newRow("markup and a picture") << QStringLiteral("<b>x</b><img src=\"/etc/hostname\">");
    QTest::newRow("an entity and an ampersand") << QStringLiteral("&lt;i&gt; & <i>");
    QTest::newRow("a link and spaces") << QStringLiteral("<a href='http://x.example/'>平</a>   平");
}

void TestMainWindow::cutPanelShowsItsTextAsTextInItsToolTip()
{
    QFETCH(QString, outside);
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    QVERIFY(switchTheServiceOff(f));

    auto* panel = f.window().findChild<ElidingLabel*>(QStringLiteral("StatusPanel3"));
    const QString line = QStringLiteral("状态：") + QString(60, QChar(0x5E73)) + outside;
    f.window().setStatePanel(line);
    QTRY_VERIFY(!panel->toolTip().isEmpty());
    QVERIFY(panel->shownText() != line);
    QCOMPARE(shownAsToolTip(panel->toolTip()), line);
}

void TestMainWindow::closeAndMinimizePutTheWindowAway_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("minimize");
    QTest::newRow("close, tray") << true << false;
    QTest::newRow("minimize, tray") << true << true;
    QTest::newRow("close, no tray: task bar") << false << false;
    QTest::newRow("minimize, no tray: task bar") << false << true;
}

// With a tray icon both commands hide the window; without one it is minimised, so that the user
// can still reach it from the task bar.
void TestMainWindow::closeAndMinimizePutTheWindowAway()
{
    QFETCH(bool, tray);
    QFETCH(bool, minimize);
    WindowFixture f;
    prepare(f);
    f.open(tray);
    QVERIFY(showAndWaitForStart(f));

    // close() returns false because the window refuses the close event: it is put away, not
    // closed.
    if (minimize)
        f.window().showMinimized();
    else
        QVERIFY(!f.window().close());
    if (tray) {
        QTRY_VERIFY(!f.window().isVisible());
    } else {
        QTRY_VERIFY(f.window().isMinimized());
        // A minimised window still counts as visible in Qt, which sets this case apart from the
        // hidden one.
        QVERIFY(f.window().isVisible());
    }

    // The service goes on: a message that arrives now is sent.
    f.service.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000009"), QStringLiteral("窗口隐藏后"));
    QTRY_VERIFY_WITH_TIMEOUT(f.rowsOfKind(JournalKind::Success) == 1, 20000);
    // Putting the window away must not be taken for an exit, neither by ending the program nor by
    // stopping the service.
    QCOMPARE(f.endCalls, 0);
    QVERIFY(f.window().serviceOn());
}

void TestMainWindow::trayCommands()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    auto* tray = f.window().findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    QAction* showWindow = f.action(QStringLiteral("MenuItem2"));

    // The caption names what the next trigger will do, so it changes to 显示窗口 when the window is
    // hidden.
    showWindow->trigger();
    QVERIFY(!f.window().isVisible());
    QCOMPARE(showWindow->text(), QStringLiteral("显示窗口"));
    showWindow->trigger();
    QVERIFY(f.window().isVisible());
    QCOMPARE(showWindow->text(), QStringLiteral("隐藏窗口"));

    // A click on the icon toggles as well, leaving the menu's caption alone.
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!f.window().isVisible());
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(f.window().isVisible());
    QCOMPARE(showWindow->text(), QStringLiteral("隐藏窗口"));
    // The window was shown again twice in this test; a second start row would mean that showing it
    // restarts the service.
    QCOMPARE(f.rowsWithRemark(kStarted), 1);
}

void TestMainWindow::exitAnsweredNo()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    // Has to be set before the trigger, because the box takes its answer while the action runs.
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    f.action(QStringLiteral("N8"))->trigger();
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(lastBox().caption, QStringLiteral("询问"));
    QCOMPARE(lastBox().text, QStringLiteral("是否确定退出系统？"));
    QCOMPARE(lastBox().icon, MessageBox::Icon::Question);

    QVERIFY(f.window().isVisible());
    QVERIFY(!WaitOverlay::current());
    // The registry still being active is not the whole proof: the message queued next also has to
    // be sent by the running worker.
    QVERIFY(f.service.registry->active());
    f.service.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000009"), QStringLiteral("还在发送"));
    QTRY_VERIFY_WITH_TIMEOUT(f.rowsOfKind(JournalKind::Success) == 1, 20000);
    QCOMPARE(f.endCalls, 0);
}

void TestMainWindow::exitAnsweredYes()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    // The worker is half-way through a slow send when the user leaves.
    f.service.gateway.setAnswerForMobile(
        QStringLiteral("13800000009"), standin::ScriptedAnswer::send(QStringLiteral("0"), 99955, {QStringLiteral("0")})
                                           .withDelay(std::chrono::milliseconds(800)));
    f.service.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000009"), QStringLiteral("慢慢发送"));
    // The balance at start, then the send (the main thread must go on running hand-overs).
    QTRY_VERIFY_WITH_TIMEOUT(f.service.gateway.requests().size() >= 2, 20000);

    // At this point the gateway has the send request and is holding back its answer, so the exit
    // meets a worker that is busy.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(button(f, QStringLiteral("B_X_Tcxt")), Qt::LeftButton);
    QTRY_VERIFY(WaitOverlay::current() &&
                WaitOverlay::current()->text().startsWith(QStringLiteral("正在退出系统，请稍候")));
    QVERIFY(!f.action(QStringLiteral("N1"))->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(f.endCalls, 1, 20000);
    // The fixture noted this when the end was called. Checking the registry here instead would not
    // show the order of the two.
    QVERIFY(!f.registryActiveAtEnd);
    QCOMPARE(f.rowsOfKind(JournalKind::Success), 1);            // the send finished before the stop
    // The newest row is on top, so the stop comes after the row of the finished send.
    QCOMPARE(f.column(JournalModel::Remark).first(), kStopped); // the worker acknowledged the stop
    // The service's threads were waited for before the end, not on the main thread, and the
    // overlay stays up until the process is gone.
    QVERIFY(f.serviceShutDownAtEnd);
    QVERIFY(WaitOverlay::current() && WaitOverlay::current()->isVisible());
    QVERIFY(!f.action(QStringLiteral("N1"))->isEnabled());
    QVERIFY(f.startedPrograms.isEmpty());

    // Another close command while the program ends changes nothing.
    f.action(QStringLiteral("MenuItem4"))->trigger();
    // Still only the question whether to exit; a second box would mean that the running exit had
    // been started over.
    QCOMPARE(MessageBox::history().size(), 1);
}

void TestMainWindow::exitHandsOverToAWaitingUpgrader()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    // A downloaded upgrader: a script that leaves a mark when it runs.
    const QString marker = f.service.app.file(QStringLiteral("upgrader-ran"));
    const QString upgrader = f.service.app.context.UpgraderPath;
    // writeFile gets the bare file name, so UpgraderPath has to lie in the folder it writes to.
    // The single quotes keep a marker path with spaces in one piece.
    f.service.app.writeFile(QFileInfo(upgrader).fileName(),
                            QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    // The system runs a script only with the execute permission, and the shell must be able to
    // read it.
    QFile::setPermissions(upgrader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set after the service has started and before N8, which then skips its question and starts
    // the upgrader at the end.
    f.service.app.context.NoUpgradePending = false;

    f.action(QStringLiteral("N8"))->trigger();
    QVERIFY(MessageBox::history().isEmpty()); // no question
    QTRY_COMPARE_WITH_TIMEOUT(f.endCalls, 1, 20000);
    QCOMPARE(f.startedPrograms, QStringList{upgrader});
    // The order matters: the registry is inactive before the upgrader starts, and the start comes
    // after the end call.
    QVERIFY(!f.registryActiveAtStart);
    QVERIFY(f.startedAfterEnd);
    // The script is a process of its own and may still be running, so its mark is polled for. It
    // proves that the program ran and was not just recorded.
    QTRY_VERIFY(QFile::exists(marker));
}

void TestMainWindow::balanceQueryAndShellCommands()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    OverlayRecorder overlays;
    // Overwrites the balance fetched at the start, so that the value compared below can only come
    // from this query.
    f.service.app.context.BalanceText = QStringLiteral("未知");
    f.action(QStringLiteral("N6"))->trigger();
    // The call runs on a thread of its own: the main thread is free at once, and the answer
    // comes through it later.
    QVERIFY(MessageBox::history().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(lastBox().text, QStringLiteral("查询成功！请在底部状态栏中查看【剩余条数】！"), 20000);
    QCOMPARE(overlays.texts, QStringList{QStringLiteral("正在查询余额，请稍候......")});
    QVERIFY(!WaitOverlay::current());
    QVERIFY(f.panel(3).endsWith(QStringLiteral("剩余(2222.22222222222)条")));
    QCOMPARE(f.service.app.context.BalanceText.get(), QStringLiteral("2222.22222222222"));

    // Must exist before the actions are triggered, as it collects the addresses they open.
    UrlRecorder urls;
    const QString appDir = f.service.app.context.AppDir;
    // Removes the box of the balance query, so the check for an empty history covers the four
    // shell commands alone.
    MessageBox::clearHistory();
    // The recorded addresses are compared in order, so this order and that of the expected list
    // belong together.
    for (const char* name : {"N11", "N16", "N15", "N19"})
        f.action(QString::fromLatin1(name))->trigger();
    QCOMPARE(urls.opened, (QList<QUrl>{QUrl::fromLocalFile(appDir + QStringLiteral("/SendSmsLog")),
                                       QUrl::fromLocalFile(appDir + QStringLiteral("/ErrorLog")),
                                       QUrl::fromLocalFile(appDir), QUrl(f.service.app.context.SiteUrl)}));
    QVERIFY(MessageBox::history().isEmpty());
}

void TestMainWindow::noHoverLeftBehindByAModalBox()
{
    // The mouse rests on 网关配置 when it is clicked; the refusal box opens, the mouse moves to
    // the box's button and the box closes: the button no longer shows the hover highlight.
    WindowFixture f;
    prepare(f);
    f.open();
    QVERIFY(showAndWaitForStart(f));
    QToolButton* gateway = button(f, QStringLiteral("B_X_Wgpz"));
    QCursor::setPos(gateway->mapToGlobal(gateway->rect().center()));
    QTest::mouseMove(gateway);
    QTRY_VERIFY(gateway->underMouse());

    MessageBox::setFallbackAnswer(std::nullopt); // the real box, closed below
    bool boxSeen = false;
    QTimer::singleShot(0, this, [&boxSeen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxSeen = true;
        QCursor::setPos(box->mapToGlobal(box->rect().center()));
        box->accept();
    });
    QTest::mouseClick(gateway, Qt::LeftButton);
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
    QVERIFY(boxSeen);
    QTRY_VERIFY(!gateway->underMouse());
}

void TestMainWindow::aboutBox()
{
    WindowFixture f;
    prepare(f);
    f.open();
    QString shown;
    // Runs inside the dialog's event loop and closes it; otherwise the trigger below would not
    // return. Without a modal window `shown` stays empty and the comparison fails.
    QTimer::singleShot(0, this, [&shown] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        shown = modal->objectName();
        modal->close();
    });
    f.action(QStringLiteral("N20"))->trigger();
    QCOMPARE(shown, QStringLiteral("Frm_About"));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
