/*
 * Checks the overlay that covers a window while a job runs. WaitOverlay::showWaitLoading() puts it
 * up with true and removes it with false; in between the tests look at its size, the disabled menu
 * actions and whether clicks still reach a button beneath, while the dots are tested on an overlay
 * built directly. WaitOverlay::current() is shared state, so a test that shows an overlay also
 * hides it before its window goes.
 */
#include "ui/waitoverlay.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace muhe;

namespace {

// A main window whose menu has three levels; every action of all three is returned.
QList<QAction*> buildMenus(QMainWindow& window)
{
    QMenu* top = window.menuBar()->addMenu(QStringLiteral("系统(&S)"));
    top->addAction(QStringLiteral("数据库配置"));
    QMenu* sub = top->addMenu(QStringLiteral("更多"));
    sub->addAction(QStringLiteral("第三层"));
    // Callers rely on this order: index 1 is the plain entry 数据库配置. A submenu is represented by
    // its menuAction(), so the lock can be checked on each level.
    return {top->menuAction(), top->actions().at(0), sub->menuAction(), sub->actions().at(0)};
}

// Clicks where `widget` is on its window's screen area, so that whatever lies on top gets it.
void clickThroughWindow(QWidget* widget)
{
    // A click sent to the native window goes to whichever widget is on top at that point; sent to
    // the button itself it would arrive even under an overlay. The window must have been shown, as
    // it may have no handle before.
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

bool centred(const QRect& inner, const QRect& outer)
{
    // One pixel is allowed for halving odd numbers: a box 144 high in a host 481 high leaves 337,
    // so its top may be 168 and its centre 239 against 240.
    return (inner.center() - outer.center()).manhattanLength() <= 1;
}

bool allEnabled(const QList<QAction*>& actions, bool enabled)
{
    return std::all_of(actions.begin(), actions.end(), [enabled](QAction* a) { return a->isEnabled() == enabled; });
}

} // namespace

class TestWaitOverlay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dotsGrowToSixAndStartAgain_data();
    void dotsGrowToSixAndStartAgain();
    void coversTheHostAndLocksTheMenus();
    void closeButtonReleasesTheHost();
    void boxFitsSmallHosts_data();
    void boxFitsSmallHosts();
};

void TestWaitOverlay::dotsGrowToSixAndStartAgain_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("trailing dots") << QStringLiteral("正在退出系统，请稍候......")
                                   << QStringLiteral("正在退出系统，请稍候");
    QTest::newRow("no dots") << QStringLiteral("请稍候") << QStringLiteral("请稍候");
    // Dots are removed wherever they stand, so the version number loses its own as well.
    QTest::newRow("dots elsewhere go too") << QStringLiteral("V1.4 升级中...") << QStringLiteral("V14 升级中");
}

void TestWaitOverlay::dotsGrowToSixAndStartAgain()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QWidget host;
    host.resize(600, 400);
    WaitOverlay overlay(&host);
    overlay.setText(text);
    overlay.startAnimation();
    QStringList seen;
    // Eight ticks make one full round and two more: one to six dots, then one and two.
    for (int tick = 0; tick < 8; ++tick) {
        overlay.advanceDots();
        seen << overlay.text();
    }
    const auto dots = [&message](int count) {
        return message + QString(count, QLatin1Char('.'));
    };
    QCOMPARE(seen, (QStringList{dots(1), dots(2), dots(3), dots(4), dots(5), dots(6), dots(1), dots(2)}));

    // The timer does the same every 500 ms.
    overlay.startAnimation();
    QTRY_COMPARE_WITH_TIMEOUT(overlay.text(), dots(2), 3000);

    overlay.setText(QStringLiteral("......"));
    overlay.advanceDots();
    QCOMPARE(overlay.text(), QStringLiteral("......")); // nothing but dots: left alone
}

void TestWaitOverlay::coversTheHostAndLocksTheMenus()
{
    QMainWindow window;
    const QList<QAction*> actions = buildMenus(window);
    actions.at(1)->setEnabled(false); // enabled after the hide all the same
    auto* host = new QWidget;
    auto* button = new QPushButton(QStringLiteral("下面的按钮"), host);
    window.setCentralWidget(host);
    window.resize(964, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    WaitOverlay::showWaitLoading(&window, true, QStringLiteral("正在启动服务，请稍候......"));
    WaitOverlay* overlay = WaitOverlay::current();
    QVERIFY(overlay);
    QVERIFY(overlay->isVisible());
    // The whole window is covered, menu bar included, not just the central widget.
    QCOMPARE(overlay->geometry(), window.rect());
    QCOMPARE(overlay->box()->size(), QSize(450, 180));
    QVERIFY(centred(overlay->box()->geometry(), window.rect()));
    QVERIFY(allEnabled(actions, false));
    clickThroughWindow(button);
    QCOMPARE(clicks, 0);

    window.resize(1200, 700);
    // The overlay follows the resize without another call.
    QCOMPARE(overlay->geometry(), window.rect());

    const QPointer<WaitOverlay> watched(overlay);
    WaitOverlay::showWaitLoading(&window, false);
    // Null straight after the call: the overlay is deleted at once, not in a later turn of the
    // event loop.
    QVERIFY(watched.isNull());
    QVERIFY(!WaitOverlay::current());
    QVERIFY(allEnabled(actions, true));
    clickThroughWindow(button);
    QCOMPARE(clicks, 1);
}

void TestWaitOverlay::closeButtonReleasesTheHost()
{
    QMainWindow window;
    const QList<QAction*> actions = buildMenus(window);
    auto* button = new QPushButton(QStringLiteral("下面的按钮"));
    window.setCentralWidget(button);
    window.resize(800, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });

    WaitOverlay::showWaitLoading(&window, true, QStringLiteral("正在刷新，请稍候......"));
    WaitOverlay* overlay = WaitOverlay::current();
    QTest::mouseClick(overlay->findChild<QToolButton*>(QStringLiteral("SpeedButton1")), Qt::LeftButton);
    // The close button hides the overlay and unlocks the menus but does not delete it; the later
    // hide must still work and leave the menus enabled.
    QVERIFY(!overlay->isVisible());
    QCOMPARE(WaitOverlay::current(), overlay); // kept until the job's own hide
    QVERIFY(allEnabled(actions, true));
    clickThroughWindow(button);
    QCOMPARE(clicks, 1);

    WaitOverlay::showWaitLoading(&window, false);
    QVERIFY(!WaitOverlay::current());
    QVERIFY(allEnabled(actions, true));
}

void TestWaitOverlay::boxFitsSmallHosts_data()
{
    QTest::addColumn<QSize>("host");
    QTest::addColumn<QSize>("box");
    QTest::newRow("large") << QSize(694, 518) << QSize(450, 180);
    // The width still fits, and the height becomes half of the host's 150.
    QTest::newRow("too low") << QSize(500, 150) << QSize(450, 75);
    QTest::newRow("too narrow") << QSize(394, 481) << QSize(312, 144);
    // The narrow case decides the height: 144 as in the row above, not half of 120, so the centred
    // box extends 12 pixels beyond the host at top and bottom.
    QTest::newRow("too low and too narrow") << QSize(300, 120) << QSize(240, 144);
}

void TestWaitOverlay::boxFitsSmallHosts()
{
    QFETCH(QSize, host);
    QFETCH(QSize, box);
    QWidget dialog;
    dialog.resize(host);
    WaitOverlay::showWaitLoading(&dialog, true, QStringLiteral("正在检测新版本，请稍候......"));
    QCOMPARE(WaitOverlay::current()->box()->size(), box);
    QVERIFY(centred(WaitOverlay::current()->box()->geometry(), dialog.rect()));
    // Hidden while the dialog still exists, so the next row starts without a current overlay.
    WaitOverlay::showWaitLoading(&dialog, false);
}

QTEST_MAIN(TestWaitOverlay)
#include "tst_waitoverlay.moc"
