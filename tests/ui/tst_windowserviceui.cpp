#include "appfixture.h"

#include "app/clock.h"
#include "app/dailylog.h"
#include "data/connections/connectionregistry.h"
#include "dispatch/serviceui.h"
#include "ui/journalmodel.h"
#include "ui/mainwindow.h"
#include "ui/waitoverlay.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <future>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

// The main window, not shown (the service stays off), in a temporary application folder whose
// list keeps `listRows` rows.
struct Window {
    explicit Window(int listRows)
    {
        app.writeFile(QStringLiteral("config.ini"), QStringLiteral("[Other]\nListRows=%1\n").arg(listRows).toUtf8());
        app.context.CurAccountName = QStringLiteral("总公司");
        MainWindow::Options options;
        options.autoStartFolder = app.file(QStringLiteral("autostart"));
        window = std::make_unique<MainWindow>(app.context, registry, clock, options);
    }
    ~Window() { window->shutdown(); }

    JournalModel& model() { return window->journalModel(); }
    ServiceUi& ui() { return window->serviceUi(); }
    QString panel(int index) const
    {
        return window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(index))->text();
    }
    int fileLines() const
    {
        const QByteArray bytes = app.readFile(QStringLiteral("SendSmsLog/") +
                                              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd.txt")));
        return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2)
            .count(QStringLiteral("\r\n"));
    }

    AppFixture app;
    ConnectionRegistry registry{app.context};
    SteadyClock clock;
    std::unique_ptr<MainWindow> window;
};

// Notes the rows of the list at the moment a wait overlay appears.
class OverlayWatch : public QObject {
public:
    explicit OverlayWatch(const JournalModel& model)
        : m_model(model)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~OverlayWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    int rowsWhenShown = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent && qobject_cast<WaitOverlay*>(watched))
            rowsWhenShown = m_model.rowCount();
        return QObject::eventFilter(watched, event);
    }

private:
    const JournalModel& m_model;
};

} // namespace

class TestWindowServiceUi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBurstNeverWaitsForTheWindow();
    void panelsShowTheLatestTexts();
    void rowsRaisedBeforeAnOverlayShowFirst();
};

// A worker raising rows faster than any window shows them: it never waits for the main thread,
// every row is in the day's file before the window has shown one, and the list takes them in
// one insertion, numbered on, capped at ListRows.
void TestWindowServiceUi::aBurstNeverWaitsForTheWindow()
{
    Window w(100);
    QSignalSpy insertions(&w.model(), &QAbstractItemModel::rowsInserted);
    constexpr int rows = 400;
    auto worker = std::async(std::launch::async, [&w] {
        for (int i = 1; i <= rows; ++i)
            w.ui().journalEvent(JournalKind::Success, QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')),
                                QStringLiteral("第%1条").arg(i), QString());
    });
    // No event runs on the main thread meanwhile: a worker that waited for it would stay here.
    QCOMPARE(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    QCOMPARE(w.fileLines(), rows);
    QCOMPARE(w.model().rowCount(), 0);

    QTRY_COMPARE(w.model().rowCount(), 100);
    QCOMPARE(insertions.size(), 1);
    for (int row = 0; row < 100; ++row) {
        QCOMPARE(w.model().index(row, JournalModel::Status).data().toString(),
                 QStringLiteral("成功[%1]").arg(rows - row));
        QCOMPARE(w.model().index(row, JournalModel::Content).data().toString(),
                 QStringLiteral("第%1条").arg(rows - row));
    }
    QCOMPARE(w.model().index(0, JournalModel::Account).data().toString(), QStringLiteral("总公司"));

    // On the main thread a row shows at once.
    w.ui().journalEvent(JournalKind::Reminder, QString(), QString(), QStringLiteral("数据为空！"));
    QCOMPARE(w.model().index(0, JournalModel::Status).data().toString(), QStringLiteral("提醒[401]"));
}

void TestWindowServiceUi::panelsShowTheLatestTexts()
{
    Window w(100);
    AppContext& context = w.app.context;
    context.ServiceText = QStringLiteral("已启动服务");
    context.GwStateText = QStringLiteral("发送中");
    context.BalanceText = QStringLiteral("2217.22222222222");
    auto worker = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i)
            w.ui().showStateAndMarks(QString(i % 7, QLatin1Char('>')));
        context.CurAccountName = QStringLiteral("上海分公司");
        w.ui().showAccountAndState();
        context.CurAccountName = QStringLiteral("北京分公司"); // after the call: not shown
        w.ui().showStateAndMarks(QStringLiteral(">>>>>>"));
    });
    QCOMPARE(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    QTRY_COMPARE(w.panel(3), QStringLiteral("状态：已启动服务(发送中>>>>>>)剩余(2217.22222222222)条"));
    QCOMPARE(w.panel(2), QStringLiteral("账套：上海分公司"));
}

// The overlay and the notice are waited for, and what the thread raised before them is shown
// before them, even within the rows' pace.
void TestWindowServiceUi::rowsRaisedBeforeAnOverlayShowFirst()
{
    Window w(100);
    OverlayWatch watch(w.model());
    w.ui().journalEvent(JournalKind::Started, QString(), QString(), QStringLiteral("启动服务！")); // paced from now
    std::atomic<bool> returned{false};
    auto worker = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i)
            w.ui().journalEvent(JournalKind::Failure, QStringLiteral("139"), QStringLiteral("短信"),
                                QStringLiteral("余额不足"));
        w.ui().showWaitLoading(QStringLiteral("正在停止服务，请稍候......"));
        returned = true;
    });
    QTRY_VERIFY(returned.load());
    QCOMPARE(watch.rowsWhenShown, 4);
    w.ui().hideWaitLoading();
    QVERIFY(!WaitOverlay::current());
}

QTEST_MAIN(TestWindowServiceUi)
#include "tst_windowserviceui.moc"
