// The main window as a person uses it all day: the keyboard, finding and copying rows, new rows
// while pinned, the tray icon and its notifications, a window that remembers itself.
#include "windowfixture.h"

#include "app/formats.h"
#include "dispatch/dispatchservice.h"
#include "ui/journalmodel.h"
#include "ui/journalview.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

using namespace muhe;
using muhe::test::WindowFixture;

namespace {

// Remark texts that mark the journal rows of a finished start and stop. The waits below count rows
// carrying exactly these texts, so if the service's wording changes, the waits run out after 20
// seconds.
const auto kStarted = QStringLiteral("启动服务！");
const auto kStopped = QStringLiteral("停止服务！");

// The number is used twice: as the row's own number and, padded to four digits, as the tail of the
// phone number. Number 7 gives 13800000007, so a test can tell from the phone number alone which
// row it has.
JournalRow row(JournalKind kind, int number, const QString& content, const QString& remark = QString())
{
    return makeJournalRow(kind, number, QDateTime(QDate(2026, 6, 15), QTime(9, 0)), QStringLiteral("总公司"),
                          QStringLiteral("1380000%1").arg(number, 4, 10, QLatin1Char('0')), content, remark);
}

// Opens and shows the window on one account set with an empty queue; the service starts.
bool openAndWait(WindowFixture& f)
{
    // The account set and the gateway settings are stored before open(), because the service
    // starts with the window.
    f.service.addAccountSet(1, QStringLiteral("总公司"), QStringLiteral("KEL_A"), true);
    f.service.storeGatewaySettings();
    f.open();
    f.window().show();
    // Both conditions are needed: the row tells that the start was journaled, the missing overlay
    // that the window is free again. A timeout returns false, which the callers turn into a
    // failure with QVERIFY.
    return QTest::qWaitFor([&f] { return f.rowsWithRemark(kStarted) == 1 && !WaitOverlay::current(); }, 20000);
}

// As above, then the service is switched off: no row arrives but the test's.
bool openQuiet(WindowFixture& f)
{
    // The same action N22 starts and stops the service, so it is triggered only after the start
    // has completed.
    if (!openAndWait(f))
        return false;
    f.window().findChild<QAction*>(QStringLiteral("N22"))->trigger();
    return QTest::qWaitFor([&f] { return f.rowsWithRemark(kStopped) == 1 && !WaitOverlay::current(); }, 20000);
}

// Rows are read through the view's own model, so an index is a position as shown, after the find
// text has narrowed the list.
JournalView* listOf(WindowFixture& f)
{
    return f.window().findChild<JournalView*>(QStringLiteral("ListView1"));
}

} // namespace

// Each test builds its own WindowFixture. What they share is the static state of MessageBox, which
// initTestCase and init set up.
class TestWorkingDay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void keyboardSwitchesTheServiceAndAsksBeforeLeaving();
    void findNarrowsTheListAsOneTypes();
    void rowsAreCopiedAndShownWhole();
    void newRowsWhilePinnedAreAnnounced();
    void trayShowsTheStateAndNotifiesOnce();
    void windowRemembersItself();
};

void TestWorkingDay::initTestCase()
{
    // Questions are answered without a person at the screen, and No keeps the exit question from
    // ending the program.
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
}

void TestWorkingDay::init()
{
    // Runs before each test function, so that history() holds only the questions of the current
    // one.
    MessageBox::clearHistory();
}

void TestWorkingDay::keyboardSwitchesTheServiceAndAsksBeforeLeaving()
{
    WindowFixture f;
    QVERIFY(openAndWait(f));
    // The policy is tested as a bit mask: Qt::StrongFocus passes because it includes TabFocus,
    // Qt::ClickFocus does not.
    for (const char* name : {"B_X_Gsxx", "B_X_Sjkpz", "B_X_Wgpz", "B_X_Tcxt"})
        QVERIFY(f.window().findChild<QToolButton*>(QLatin1String(name))->focusPolicy() & Qt::TabFocus);

    QAction* service = f.action(QStringLiteral("N22"));
    // The action names what it will do next, so it reads 停止服务 while the service runs; the tool
    // button checked below names the present state instead.
    QCOMPARE(service->text(), QStringLiteral("停止服务"));
    QCOMPARE(service->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    service->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.rowsWithRemark(kStopped) == 1 && !WaitOverlay::current(), 20000);
    QCOMPARE(service->text(), QStringLiteral("启动服务"));
    QCOMPARE(f.window().findChild<QToolButton*>(QStringLiteral("B_X_Gsxx"))->text(), QStringLiteral("已停止服务"));

    QAction* exit = f.action(QStringLiteral("N8"));
    QCOMPARE(exit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    exit->trigger(); // answered No
    QCOMPARE(MessageBox::history().last().text, QStringLiteral("是否确定退出系统？"));
    QCOMPARE(f.endCalls, 0);
}

void TestWorkingDay::findNarrowsTheListAsOneTypes()
{
    WindowFixture f;
    QVERIFY(openQuiet(f));
    // Each search below has its own target: the content of row 3, the remark of row 2 and the
    // phone numbers of all three.
    f.window().addJournalRows({row(JournalKind::Success, 1, QStringLiteral("订单已发货")),
                               row(JournalKind::Failure, 2, QStringLiteral("验证码"), QStringLiteral("余额不足")),
                               row(JournalKind::Success, 3, QStringLiteral("ORDER shipped"))});
    JournalView* list = listOf(f);
    // Counted rather than assumed, since the list also holds the rows the service wrote when it
    // started and stopped.
    const int all = list->model()->rowCount();
    f.action(QStringLiteral("N24"))->trigger();
    auto* find = f.window().findChild<QLineEdit*>(QStringLiteral("EditFind"));
    QVERIFY(find->isVisible());
    // Keys are sent one at a time, so the list is filtered while the text grows; setText below
    // replaces the text in one step.
    QTest::keyClicks(find, QStringLiteral("order"));
    QCOMPARE(list->model()->rowCount(), 1); // 内容, ignoring case
    find->setText(QStringLiteral("余额不足"));
    QCOMPARE(list->model()->rowCount(), 1); // 说明
    find->setText(QStringLiteral("13800000"));
    // Prefix 1380000 plus the first padding zero gives 13800000, which rows 1 to 3 contain and the
    // start and stop rows do not.
    QCOMPARE(list->model()->rowCount(), 3); // 号码
    // A row that arrives and holds the text shows at the top; one that does not stays out.
    f.window().addJournalRows(
        {row(JournalKind::Success, 4, QStringLiteral("x")),
         makeJournalRow(JournalKind::Reminder, 5, QDateTime::currentDateTime(), QStringLiteral("总公司"), QString(),
                        QString(), QStringLiteral("数据为空！"))});
    // Three matches plus row 4; the reminder has no phone number and stays hidden.
    QCOMPARE(list->model()->rowCount(), 4);
    QCOMPARE(list->model()->index(0, JournalModel::Number).data().toString(), QStringLiteral("13800000004"));
    QTest::keyClick(find, Qt::Key_Escape);
    QVERIFY(!find->isVisible());
    // Both late rows count once the filter is gone, so the reminder was hidden, not dropped.
    QCOMPARE(list->model()->rowCount(), all + 2);
}

void TestWorkingDay::rowsAreCopiedAndShownWhole()
{
    WindowFixture f;
    QVERIFY(openQuiet(f));
    // The tags would disappear if the text were rendered as markup, and the 200 exclamation marks
    // would reveal any shortening.
    const QString reason = QStringLiteral("<b>余额</b>不足，请充值后再发送，说明很长") + QString(200, QLatin1Char('!'));
    f.window().addJournalRows({row(JournalKind::Failure, 7, QStringLiteral("您的验证码 1234"), reason)});
    JournalView* list = listOf(f);
    list->setFocus();
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    QCOMPARE(list->currentNumber(), QStringLiteral("13800000007"));

    QTest::keySequence(list, QKeySequence::Copy);
    const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\t'));
    // One field per column, separated by tabs; the texts of this row contain no tab that would add
    // to the count.
    QCOMPARE(copied.size(), 7);
    QCOMPARE(copied.at(0), QStringLiteral("失败[7]"));
    QCOMPARE(copied.at(6), reason);

    auto* detail = f.window().findChild<QLabel*>(QStringLiteral("LB_Detail"));
    QVERIFY(detail->isVisible());
    QCOMPARE(detail->textFormat(), Qt::PlainText);
    QVERIFY(detail->text().contains(reason));
    // The tool tip holds the whole row, the markup of a text shown as text.
    const QString tip = list->model()->index(0, JournalModel::Content).data(Qt::ToolTipRole).toString();
    // Rendering the tip and reading it back as plain text gives what a reader sees. An unescaped
    // <b> would be taken as a tag and be absent from the result.
    QTextDocument shown;
    shown.setHtml(tip);
    QVERIFY(shown.toPlainText().contains(QStringLiteral("说明：") + reason));
}

void TestWorkingDay::newRowsWhilePinnedAreAnnounced()
{
    WindowFixture f;
    QVERIFY(openQuiet(f));
    f.window().addJournalRows({row(JournalKind::Success, 1, QStringLiteral("a"))});
    JournalView* list = listOf(f);
    auto* hint = list->findChild<QToolButton*>(QStringLiteral("Btn_NewRows"));
    // Selecting row 1, not the newest row at 0, is what pins the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 1)).center());
    f.window().addJournalRows(
        {row(JournalKind::Success, 2, QStringLiteral("b")), row(JournalKind::Success, 3, QStringLiteral("c"))});
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("↑ 2 条新记录"));
    f.window().addJournalRows({row(JournalKind::Success, 4, QStringLiteral("d"))});
    // The count runs on across calls: two rows from the first, one from the second.
    QCOMPARE(list->waitingRows(), 3);

    // Clicking the hint jumps to the newest row and ends the pinning, so row 5 becomes current as
    // it arrives.
    QTest::mouseClick(hint, Qt::LeftButton);
    QVERIFY(!hint->isVisible());
    QCOMPARE(list->currentNumber(), QStringLiteral("13800000004"));
    f.window().addJournalRows({row(JournalKind::Success, 5, QStringLiteral("e"))});
    QCOMPARE(list->currentNumber(), QStringLiteral("13800000005")); // followed again

    // Esc in the list does the same.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 1)).center());
    f.window().addJournalRows({row(JournalKind::Success, 6, QStringLiteral("f"))});
    QVERIFY(hint->isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!hint->isVisible());
    QCOMPARE(list->currentNumber(), QStringLiteral("13800000006"));
}

void TestWorkingDay::trayShowsTheStateAndNotifiesOnce()
{
    WindowFixture f;
    // Sets the limit that the balance of 42 falls below later in the test; it is in place before
    // the window opens.
    f.service.app.writeFile(QStringLiteral("config.ini"), QByteArray("[Other]\r\nLowBalance=100\r\n"));
    QVERIFY(openAndWait(f));
    auto* tray = f.window().findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    // A lambda, so that every check reads the property afresh.
    const auto state = [tray] {
        return tray->property("glanceState").toInt();
    };
    QCOMPARE(state(), int(ServiceGlance::State::On));

    // Two separate calls, so the second failure arrives while the state is already Failing and
    // must not raise another notice.
    f.window().addJournalRows({row(JournalKind::Failure, 1, QStringLiteral("a"), QStringLiteral("余额不足"))});
    f.window().addJournalRows({row(JournalKind::Failure, 2, QStringLiteral("b"), QStringLiteral("余额不足"))});
    QCOMPARE(state(), int(ServiceGlance::State::Failing));
    QCOMPARE(f.notices.size(), 1);
    QVERIFY(f.notices.at(0).startsWith(QStringLiteral("短信发送失败|")));
    f.window().addJournalRows({row(JournalKind::Success, 3, QStringLiteral("c"))});
    QCOMPARE(state(), int(ServiceGlance::State::On));

    // The balance is set before the panel text. The same text is then shown twice, yet only one
    // notice is added, making two in all.
    f.service.app.context.BalanceText = QStringLiteral("42");
    f.window().setStatePanel(QStringLiteral("状态：发送中(正常)剩余(42)条"));
    f.window().setStatePanel(QStringLiteral("状态：发送中(正常)剩余(42)条"));
    QCOMPARE(f.notices.size(), 2);
    QVERIFY(f.notices.at(1).startsWith(QStringLiteral("短信余额不足|")));
    QVERIFY(tray->toolTip().contains(QStringLiteral("剩余(42)条")));

    f.action(QStringLiteral("N22"))->trigger();
    // Checked straight after the trigger: the icon turns Off without waiting for the stop to
    // complete. The wait that follows lets the stop finish before the fixture goes.
    QCOMPARE(state(), int(ServiceGlance::State::Off));
    QTRY_VERIFY_WITH_TIMEOUT(f.rowsWithRemark(kStopped) == 1 && !WaitOverlay::current(), 20000);
}

void TestWorkingDay::windowRemembersItself()
{
    // Declared outside the block so that the folder outlives the first window and the second can
    // read the same file.
    QTemporaryDir settings;
    const QString file = settings.filePath(QStringLiteral("desktop.ini"));
    QRect geometry;
    {
        WindowFixture f;
        // Must be set before openAndWait, which creates the window.
        f.settingsFile = file;
        QVERIFY(openAndWait(f));
        f.window().setGeometry(QRect(40, 30, 1000, 600));
        // Read back rather than taken from the request, as a window's minimum size can change what
        // was asked for.
        geometry = f.window().geometry();
        listOf(f)->horizontalHeader()->resizeSection(JournalModel::Content, 333);
        listOf(f)->horizontalHeader()->sectionClicked(JournalModel::Time); // sorts descending
        f.window().shutdown();
    }
    WindowFixture again;
    again.settingsFile = file;
    QVERIFY(openAndWait(again));
    // Only the size is compared; the position is left out.
    QCOMPARE(again.window().geometry().size(), geometry.size());
    QCOMPARE(listOf(again)->horizontalHeader()->sectionSize(JournalModel::Content), 333);
    QSettings kept(file, QSettings::IniFormat);
    QCOMPARE(kept.value(QStringLiteral("list/sortColumn")).toInt(), int(JournalModel::Time));
    // The next click goes on from the kept direction: ascending.
    QCOMPARE(kept.value(QStringLiteral("list/sortAscending")).toBool(), false);
}

QTEST_MAIN(TestWorkingDay)
#include "tst_workingday.moc"
