// Takes the pictures of the desktop program that the README and the guide show, on whatever
// display Qt is given (scripts/screenshots runs it under Xvfb): the main window with rows of every
// kind, the list after a click in its 内容 column, the exit question, the wait overlay, the about
// box, the two configuration dialogs and the update dialog (a newer release, then half-way
// through its download), and the history window over a month of daily files, against the
// stand-ins.
//   ui-screenshots OUTPUT_FOLDER [--dark] [--only-main NAME] [--tray]
// --dark paints everything with Fusion's dark palette; --only-main saves the main window as
// NAME.png and stops there (the pictures at another scale factor or on a dark desktop); --tray
// takes the tray icon in its three states and a notification instead (it needs a system tray
// on the display).
#include "updatesite.h"
#include "windowfixture.h"

#include "app/dailylog.h"
#include "data/config/localconfig.h"
#include "data/connections/datamodule.h"
#include "dispatch/serviceui.h"
#include "ui/aboutdialog.h"
#include "ui/databasedialog.h"
#include "ui/gatewaydialog.h"
#include "ui/historywindow.h"
#include "ui/journalmodel.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"
#include "ui/qttranslation.h"
#include "ui/updatedialog.h"
#include "ui/waitoverlay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

using namespace muhe;
using muhe::test::WindowFixture;

namespace {

bool waitFor(const std::function<bool()>& condition, const char* what)
{
    if (QTest::qWaitFor(condition, 60000))
        return true;
    std::fprintf(stderr, "ui-screenshots: gave up waiting for %s\n", what);
    return false;
}

bool save(QWidget* widget, const QString& path)
{
    QTest::qWait(200); // let the last repaint reach the screen before it is photographed
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// What the screen shows of a window, with the frame a window manager gives it.
bool saveFramed(QWidget* window, const QString& path)
{
    QTest::qWait(200);
    const QRect frame = window->frameGeometry();
    const QPixmap picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Fusion's colours for a dark desktop.
void paintDark()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor accent(42, 130, 218);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Link, accent);
    dark.setColor(QPalette::Highlight, accent);
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    QApplication::setPalette(dark);
}

// The exit question as the 退出 button asks it, photographed and answered No.
bool saveExitQuestion(MainWindow& window, const QString& path)
{
    bool ok = false;
    MessageBox::setFallbackAnswer(std::nullopt);
    QTimer::singleShot(500, &window, [&ok, &path] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ok = saveFramed(box, path);
        box->button(QMessageBox::No)->click();
    });
    window.findChild<QToolButton*>(QStringLiteral("B_X_Tcxt"))->click();
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
    return ok;
}

// A month of daily files before this one: three account sets, a working week's rhythm, a bad
// day of failures.
void writeMonthOfFiles(const QString& appDir, const QDate& first)
{
    const QString accounts[] = {QStringLiteral("沐禾总公司"), QStringLiteral("沐禾上海分公司"),
                                QStringLiteral("沐禾杭州分公司")};
    for (QDate day = first; day.month() == first.month(); day = day.addDays(1)) {
        const bool weekend = day.dayOfWeek() >= 6;
        int row = 0;
        for (int a = 0; a < 3; ++a) {
            const int sent = (weekend ? 6 : 40 - a * 11) + (day.day() * 7 + a * 5) % 13;
            const int failed = day.day() == 17 && a == 1 ? 19 : (day.day() + a) % 9 == 0 ? 2 : 0;
            for (int i = 0; i < sent + failed; ++i) {
                const bool failure = i >= sent;
                const JournalRow journalRow = makeJournalRow(
                    failure ? JournalKind::Failure : JournalKind::Success, ++row,
                    QDateTime(day, QTime(8, 30).addSecs(i * 97 + a * 31)), accounts[a],
                    QStringLiteral("1380013%1").arg((i * 37 + a * 1000) % 10000, 4, 10, QLatin1Char('0')),
                    failure ? QStringLiteral("【沐禾】本月账单已生成，请及时查看。")
                            : QStringLiteral("【沐禾】您的订单%1已发货，请注意查收。").arg(day.day() * 1000 + i),
                    failure ? QStringLiteral("账号余额不足") : QString());
                appendDailyLine(appDir, QString::fromLatin1(kSendSmsLogFolder), journalFileLine(journalRow), day);
            }
        }
    }
}

// The tray icon where the tray shows it, with a margin.
QPixmap trayPicture(QSystemTrayIcon* tray)
{
    QTest::qWait(400);
    const QRect icon = tray->geometry().adjusted(-6, -6, 6, 6);
    return QGuiApplication::primaryScreen()->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height());
}

// The three states side by side, named underneath: as the tray showed them (enlarged), and the
// pictures themselves at 48 pixels.
bool saveTrayStates(const QList<QPair<QPixmap, QString>>& states, const QString& path)
{
    const int cell = 120;
    QImage picture(cell * int(states.size()), 146, QImage::Format_RGB32);
    picture.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&picture);
    const ServiceGlance::State pictureOf[] = {ServiceGlance::State::Off, ServiceGlance::State::On,
                                              ServiceGlance::State::Failing}; // 已停止, 运行中, 发送失败
    for (int i = 0; i < states.size(); ++i) {
        const QPixmap scaled = states[i].first.scaled(64, 64, Qt::KeepAspectRatio, Qt::FastTransformation);
        painter.drawPixmap(cell * i + (cell - scaled.width()) / 2, 4, scaled);
        painter.drawPixmap(cell * i + (cell - 48) / 2, 74, Pictures::trayIcon(pictureOf[i]).pixmap(48, 48));
        painter.drawText(QRect(cell * i, 126, cell, 18), Qt::AlignCenter, states[i].second);
    }
    painter.end();
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The tray icon running, failing and off, and the notification of the failure.
int trayPictures(const QString& folder)
{
    if (!waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, "a system tray"))
        return 1;
    WindowFixture f;
    f.trayNotifications = true;
    f.service.addAccountSet(1, QStringLiteral("沐禾总公司"), QStringLiteral("KEL92_001"), true);
    f.service.storeGatewaySettings();
    f.open(true);
    MainWindow& window = f.window();
    window.show();
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Started) >= 1 && !WaitOverlay::current(); }, "the start"))
        return 1;
    auto* tray = window.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    QList<QPair<QPixmap, QString>> states;
    states.append({trayPicture(tray), QStringLiteral("运行中")});
    f.service.gateway.setAnswerForMobile(QStringLiteral("13900139001"),
                                         standin::ScriptedAnswer::status(QStringLiteral("3")));
    f.service.erp.enqueue(QStringLiteral("KEL92_001"), QStringLiteral("13900139001"),
                          QStringLiteral("【沐禾】张经理：合同已审批通过。"));
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Failure) >= 1; }, "a failed message"))
        return 1;
    states.append({trayPicture(tray), QStringLiteral("发送失败")});
    QTest::qWait(800); // the notification's balloon settles beside the icon
    bool ok = saveFramed(&window, folder + QStringLiteral("/notification-window.png"));
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    ok = screen.save(folder + QStringLiteral("/notification.png")) && ok;
    std::printf("wrote %s\n", qPrintable(folder + QStringLiteral("/notification.png")));
    window.findChild<QAction*>(QStringLiteral("N22"))->trigger();
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Stopped) >= 1 && !WaitOverlay::current(); }, "the stop"))
        return 1;
    states.insert(0, {trayPicture(tray), QStringLiteral("已停止")});
    return saveTrayStates(states, folder + QStringLiteral("/tray-states.png")) && ok ? 0 : 1;
}

// The history window over last month's files, on the 17th.
bool saveHistory(MainWindow& window, const QString& appDir, const QString& path)
{
    const QDate today = QDate::currentDate();
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    writeMonthOfFiles(appDir, first);
    HistoryWindow history(appDir, &window);
    history.show();
    history.setRange(first, first.addMonths(1).addDays(-1));
    history.pickDay(first.addDays(16));
    if (!waitFor([&] { return !history.busy() && !history.shownRows().empty(); }, "the history"))
        return false;
    return saveFramed(&history, path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QtTranslation::install();
    const QStringList arguments = QCoreApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QDir::currentPath();
    const qsizetype onlyMainAt = arguments.indexOf(QStringLiteral("--only-main"));
    const QString onlyMain = onlyMainAt > 0 ? arguments.value(onlyMainAt + 1) : QString();
    if (arguments.contains(QStringLiteral("--dark")))
        paintDark();
    QDir().mkpath(folder);
    MessageBox::setFallbackAnswer(MessageBox::Answer::No);
    if (arguments.contains(QStringLiteral("--tray")))
        return trayPictures(folder);

    WindowFixture f;
    f.service.addAccountSet(1, QStringLiteral("沐禾总公司"), QStringLiteral("KEL92_001"), true);
    f.service.addAccountSet(2, QStringLiteral("沐禾上海分公司"), QStringLiteral("KEL92_002"), false);
    f.service.storeGatewaySettings();
    auto& erp = f.service.erp;
    erp.enqueue(QStringLiteral("KEL92_001"), QStringLiteral("13800138000"),
                QStringLiteral("【沐禾】您的订单2026121401已发货，请注意查收。"));
    erp.enqueue(QStringLiteral("KEL92_002"), QStringLiteral("13900139000"),
                QStringLiteral("【沐禾】仓库盘点将于周五下午进行，请提前安排。"));
    erp.enqueue(QStringLiteral("KEL92_001"), QStringLiteral("13800138001"),
                QStringLiteral("【沐禾】本月账单已生成，应付金额 1,280.00 元。"));
    erp.enqueue(QStringLiteral("KEL92_002"), QStringLiteral("13900139001"),
                QStringLiteral("【沐禾】张经理：合同已审批通过。"));
    erp.enqueue(QStringLiteral("KEL92_001"), QStringLiteral("13800138002"),
                QStringLiteral("【沐禾】验证码 736159，五分钟内有效。"));
    f.service.gateway.setAnswerForMobile(QStringLiteral("13900139001"),
                                         standin::ScriptedAnswer::status(QStringLiteral("3")));
    standin::UpdateRelease release;
    release.content = QStringLiteral("沐禾短信助理V1.4正式版发布！\n增加：\n1. 发送失败的短信在下一分钟自动重发；\n"
                                     "2. 余额不足时在状态栏提醒。\n修正：\n1. 账套名称过长时列表显示不全。\n"
                                     "详细说明见 https://www.example.com/notes/31");
    release.upgrader += QByteArray(4 << 20, '#'); // long enough to be seen half-way
    standin::UpdateSite(f.updateSite.path()).publish(release);
    f.open(false);

    MainWindow& window = f.window();
    window.show();
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Success) >= 3 && f.rowsOfKind(JournalKind::Failure) >= 1; },
                 "sent and failed messages"))
        return 1;
    // A message without a number, then the service switched off and on again.
    erp.enqueue(QStringLiteral("KEL92_001"), QString(), QStringLiteral("【沐禾】这一条没有号码"));
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Reminder) >= 1; }, "a reminder"))
        return 1;
    auto* serviceButton = window.findChild<QToolButton*>(QStringLiteral("B_X_Gsxx"));
    serviceButton->click();
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Stopped) >= 1 && !WaitOverlay::current(); }, "the stop"))
        return 1;
    // A restart after a pause is rare enough not to be provoked; its row goes the usual way.
    window.serviceUi().journalEvent(JournalKind::Anomaly, QString(), QString(), QStringLiteral("自动重启服务！"));
    serviceButton->click();
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Started) >= 2 && !WaitOverlay::current(); }, "the restart"))
        return 1;
    waitFor([&] { return f.panel(2).startsWith(QStringLiteral("账套：沐禾")); }, "the account set");
    window.refreshRunTime(QDateTime::currentDateTime().addSecs(3 * 3600 + 25 * 60));
    const QSize defaultSize = window.size();
    window.resize(1450, window.height()); // wide enough for the 说明 column

    if (!onlyMain.isEmpty()) {
        bool saved = save(&window, folder + QLatin1Char('/') + onlyMain + QStringLiteral(".png"));
        if (arguments.contains(QStringLiteral("--dark")))
            saved = saveHistory(window, f.service.app.context.AppDir,
                                folder + QStringLiteral("/history-window-dark.png")) &&
                    saved;
        return saved ? 0 : 1;
    }
    bool ok = save(&window, folder + QStringLiteral("/main-window.png"));

    // At the default width the 内容 column is cut off at the right; a click in it selects the row,
    // and the list stays where it is.
    const int wide = window.width();
    window.resize(defaultSize);
    auto* list = window.findChild<QTableView*>(QStringLiteral("ListView1"));
    QTest::qWait(200);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(list->columnViewportPosition(JournalModel::Content) + 60,
                             list->rowViewportPosition(2) + list->rowHeight(2) / 2));
    // Past the moment Qt would have scrolled to the clicked cell.
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    ok = save(&window, folder + QStringLiteral("/list-after-click.png")) && ok;
    window.resize(wide, window.height());

    ok = saveExitQuestion(window, folder + QStringLiteral("/exit-question.png")) && ok;
    ok = saveHistory(window, f.service.app.context.AppDir, folder + QStringLiteral("/history-window.png")) && ok;

    WaitOverlay::showWaitLoading(&window, true, QStringLiteral("正在启动服务，请稍候......"));
    QTest::qWait(1300);
    ok = save(&window, folder + QStringLiteral("/wait-overlay.png")) && ok;
    WaitOverlay::showWaitLoading(&window, false);

    AboutDialog about(f.service.app.context, &window);
    about.show();
    ok = save(&about, folder + QStringLiteral("/about.png")) && ok;
    about.close();

    // The configuration dialogs as the menu opens them, with the service off.
    serviceButton->click();
    if (!waitFor([&] { return f.rowsOfKind(JournalKind::Stopped) >= 2 && !WaitOverlay::current(); }, "the stop"))
        return 1;
    AppContext& context = f.service.app.context;
    writeSoftId(context.AppDir, 92);
    DataModule dataModule(context, *f.service.registry);
    DatabaseDialog database(context, dataModule, LaunchMode::FromMainWindow, &window);
    database.show();
    ok = save(&database, folder + QStringLiteral("/database-dialog.png")) && ok;
    database.reject();
    GatewayDialog gateway(context, *f.service.registry, &window);
    gateway.show();
    ok = save(&gateway, folder + QStringLiteral("/gateway-dialog.png")) && ok;
    gateway.reject();

    UpdateDialog update(f.service.app.context, &window);
    update.show();
    if (!waitFor([&] { return update.checkResult() == UpdateCheck::Newer; }, "the update check"))
        return 1;
    ok = save(&update, folder + QStringLiteral("/update-dialog.png")) && ok;
    // Half-way through the download, photographed as that step is shown.
    auto* gauge = update.findChild<QProgressBar*>(QStringLiteral("PB_Progress"));
    bool halfWay = false;
    QObject::connect(gauge, &QProgressBar::valueChanged, &update, [&](int value) {
        if (halfWay || value < gauge->maximum() / 2)
            return;
        halfWay = true;
        ok = update.grab().save(folder + QStringLiteral("/update-download.png")) && ok;
    });
    update.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    waitFor([&] { return update.result() == UpdateDialog::HandOff; }, "the download");
    std::printf("%s %s\n", halfWay ? "wrote" : "missed", qPrintable(folder + QStringLiteral("/update-download.png")));
    return ok && halfWay ? 0 : 1;
}
