#include "servicefixture.h"

#include "app/dailylog.h"
#include "data/erp/accountdiscovery.h"
#include "data/erp/accountsetlock.h"
#include "data/erp/writebackledger.h"
#include "dispatch/queueworker.h"
#include "dispatch/statustexts.h"
#include "dispatch/workergate.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

using namespace muhe;
using muhe::test::RecordingUi;
using muhe::test::ServiceFixture;

namespace {

const auto kMadeUp = QStringLiteral("此前已发送，现已补回写ERP");

// The members of the "send" requests the gateway received, in order.
QList<QJsonObject> sendBodies(const ServiceFixture& f)
{
    QList<QJsonObject> bodies;
    for (const auto& request : f.gateway.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("action")).toString() == QLatin1String("send"))
            bodies << body;
    }
    return bodies;
}

QStringList sentMember(const ServiceFixture& f, const QString& member)
{
    QStringList values;
    for (const QJsonObject& body : sendBodies(f))
        values << body.value(member).toString();
    return values;
}

QStringList sentContents(const ServiceFixture& f)
{
    return sentMember(f, QStringLiteral("content"));
}

QStringList sentMobiles(const ServiceFixture& f)
{
    return sentMember(f, QStringLiteral("mobile"));
}

// The "send" requests the gateway received, as mobile -> content.
QHash<QString, QString> sentContentByMobile(const ServiceFixture& f)
{
    QHash<QString, QString> sent;
    for (const QJsonObject& body : sendBodies(f))
        sent.insert(body.value(QStringLiteral("mobile")).toString(), body.value(QStringLiteral("content")).toString());
    return sent;
}

QList<LedgerEntry> ledgerEntries(const ServiceFixture& f)
{
    return WriteBackLedger(f.app.file(QString::fromLatin1(kWriteBackLedgerFile))).entries();
}

// Holds the first worker thread that calls block() until release(), as a main thread that
// never gets to its hand-overs would. Released at the latest when it goes out of scope, so
// that a failed check cannot leave a worker blocked for the fixture to join.
class WorkerBlocker {
public:
    ~WorkerBlocker() { release(); }

    void block()
    {
        std::unique_lock lock(m_mutex);
        if (m_blocked && std::this_thread::get_id() != m_blockedThread)
            return;
        m_blocked = true;
        m_blockedThread = std::this_thread::get_id();
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool waitUntilBlocked()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_blocked; });
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_blocked = false;
    bool m_released = false;
    std::thread::id m_blockedThread;
};

bool hasRemark(const RecordingUi& ui, const QString& remark, int times = 1)
{
    return ui.remarks().count(remark) >= times;
}

// Texts that vary character by character, so that a lost, doubled or moved piece shows.
QString chineseText(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(char16_t(0x4E00 + (i * 7) % 0x5000));
    return text;
}

QString emojiText(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i) {
        const char32_t c = U'\U0001F600' + char32_t(i % 64);
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

QString asciiText(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QLatin1Char(char('a' + i % 26));
    return text;
}

// The clock's tick at each success row of the journal, in order.
class SuccessTicks {
public:
    explicit SuccessTicks(ServiceFixture& f)
    {
        f.ui->setJournalHook([this, &f](const JournalRow& row) {
            std::lock_guard lock(m_mutex);
            if (row.kind == JournalKind::Success)
                m_ticks << f.clock.tickMs();
        });
    }
    QList<std::int64_t> ticks() const
    {
        std::lock_guard lock(m_mutex);
        return m_ticks;
    }

private:
    mutable std::mutex m_mutex;
    QList<std::int64_t> m_ticks;
};

// Replaces the queue table of an account set's database by one whose content column has `type`.
void declareContentColumn(ServiceFixture& f, const QString& database, const QString& type)
{
    QString error;
    if (!f.erp.redeclareQueueContent(database, type, &error))
        qFatal("oa_sms of %s: %s", qPrintable(database), qPrintable(error));
}

} // namespace

class TestDispatchService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deliversEveryMessageOfTwoAccountSetsOnce();
    void emptyMobileHoldsBackItsAccountSet();
    void gatewayFailurePausesUntilTheMinuteMark();
    void noAccountSets();
    void incompleteGatewaySettings();
    void unreadableConfigurationAtStart();
    void stopGivesUpOnABlockedWorker();
    void abandonedWorkerNeverDoublesASend();
    void writeBackFailingThenRecovering_data();
    void writeBackFailingThenRecovering();
    void discoveryFailedAtStartIsRetried();
    void textsOfEveryLengthArriveExactly();
    void varcharOfCodePage936ArrivesAsStored();
    void keysThatAreNotWhatTheyClaim_data();
    void keysThatAreNotWhatTheyClaim();
    void oversizedTextIsNeverSent();
    void writeBackThatKeepsFailingHoldsBackNothing_data();
    void writeBackThatKeepsFailingHoldsBackNothing();
    void frozenErpReadTimesOut();
    void stopBeforeTheWorkerRunsIsKept();
    void stopRightAfterStart();
    void unexpectedErrorsStayInTheirThread();
    void accountSetLockedByAnotherInstance();
    void twoInstancesInStepShareTheWork();
    void burstsTakeTheirRowsInTurn();
    void burstsPassEmptyQueuesAtOnce_data();
    void burstsPassEmptyQueuesAtOnce();
    void gatewayFailureEndsABurst();
    void stopEndsABurstAfterTheCurrentMessage();
    void burstEndsAtARowTheErpKeepsPending();
    void maxRateSpacesTheSends();
    void sendsInFlightAnsweredInAnyOrder();
    void gatewayFailureWithSendsInFlight();
    void stopWithSendsInFlight();
    void maxRateHoldsOverSendsInFlight();
    void failingCallFailsTheWholeBatchOfWriteBacks();
    void lostAndBackAreLoggedOnce_data();
    void lostAndBackAreLoggedOnce();
};

void TestDispatchService::deliversEveryMessageOfTwoAccountSetsOnce()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("北京公司"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("上海公司"), QStringLiteral("KEL_B"), false);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("您的订单已发货"), 57);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000002"), QStringLiteral("第二条"), 58);
    f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("13900000001"), QStringLiteral("表情😀"), 7);
    f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("13900000002"), QStringLiteral("最后"), 8);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 4; }));
    f.switchOffAndWait();

    const QList<JournalRow> rows = f.ui->rows();
    QCOMPARE(rows.first().status, QStringLiteral("启动[1]"));
    QCOMPARE(rows.first().category, QStringLiteral("发短信"));
    QCOMPARE(rows.first().remark, QStringLiteral("启动服务！"));
    QCOMPARE(rows.last().status, QStringLiteral("停止[%1]").arg(rows.size()));
    QCOMPARE(rows.last().remark, QStringLiteral("停止服务！"));
    QStringList delivered;
    for (const JournalRow& row : rows) {
        if (row.kind == JournalKind::Success)
            delivered << row.account + QLatin1Char(':') + row.number + QLatin1Char(':') + row.content;
    }
    // One account set per step, the lowest smsid first, a cursor reset after the last.
    QCOMPARE(delivered,
             (QStringList{QStringLiteral("北京公司:13800000001:您的订单已发货"),
                          QStringLiteral("上海公司:13900000001:表情😀"), QStringLiteral("北京公司:13800000002:第二条"),
                          QStringLiteral("上海公司:13900000002:最后")}));
    QCOMPARE(sentMobiles(f), (QStringList{QStringLiteral("13800000001"), QStringLiteral("13900000001"),
                                          QStringLiteral("13800000002"), QStringLiteral("13900000002")}));
    QCOMPARE(f.rowsOfKind(JournalKind::Failure), 0);

    // Written back: every row off the queue, with @loginflag only where it is declared.
    for (const QString& db : {QStringLiteral("KEL_A"), QStringLiteral("KEL_B")}) {
        for (const auto& row : f.erp.queue(db))
            QCOMPARE(row.billstate, 1);
    }
    const auto callsA = f.erp.procedureCalls(QStringLiteral("KEL_A"));
    QCOMPARE(callsA.size(), 2);
    QVERIFY(callsA.first().has(QStringLiteral("@loginflag")));
    QCOMPARE(callsA.first().value(QStringLiteral("@iTbid")).toInt(), 57);
    QCOMPARE(callsA.first().value(QStringLiteral("@iFlag")).toInt(), 1);
    const auto callsB = f.erp.procedureCalls(QStringLiteral("KEL_B"));
    QCOMPARE(callsB.size(), 2);
    QVERIFY(!callsB.first().has(QStringLiteral("@loginflag")));

    // Status panels: the account sets in turn; the balance asked at start and after each send.
    const QStringList accounts = f.ui->accountPanels();
    QVERIFY(accounts.contains(QStringLiteral("账套：北京公司")));
    QVERIFY(accounts.contains(QStringLiteral("账套：上海公司")));
    QCOMPARE(f.ui->statePanels().last(),
             QStringLiteral("状态：已停止服务(已停止)剩余(%1)条").arg(QStringLiteral("2218.22222222222")));
    QCOMPARE(f.ui->overlays(),
             (QStringList{QStringLiteral("show:正在启动服务，请稍候......"), QStringLiteral("hide"),
                          QStringLiteral("show:正在停止服务，请稍候......"), QStringLiteral("hide")}));

    // Every row is a line of today's journal file.
    const QByteArray file =
        f.app.readFile(QStringLiteral("SendSmsLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                       QStringLiteral(".txt"));
    QCOMPARE(file.count("\xFF\xFE"), rows.size());
}

void TestDispatchService::emptyMobileHoldsBackItsAccountSet()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("KEL_B"), true);
    f.erp.enqueue(QStringLiteral("KEL_A"), QString(), QStringLiteral("没有号码"), 1);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000002"), QStringLiteral("被挡住"), 2);
    f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("13900000001"), QStringLiteral("乙的消息"), 1);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    QVERIFY(f.ui->waitFor([](const RecordingUi& ui) { return hasRemark(ui, QStringLiteral("数据为空！"), 3); }));
    f.switchOffAndWait();

    QCOMPARE(sentMobiles(f), QStringList{QStringLiteral("13900000001")});
    for (const JournalRow& row : f.ui->rows()) {
        if (row.remark == QStringLiteral("数据为空！")) {
            QCOMPARE(row.kind, JournalKind::Reminder);
            QCOMPARE(row.account, QStringLiteral("甲"));
        }
    }
    const auto queueA = f.erp.queue(QStringLiteral("KEL_A"));
    QCOMPARE(queueA.at(0).billstate, 0);
    QCOMPARE(queueA.at(1).billstate, 0);
}

void TestDispatchService::gatewayFailurePausesUntilTheMinuteMark()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("KEL_B"), false);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("会失败"), 1);
    f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("13900000001"), QStringLiteral("会成功"), 1);
    f.gateway.setAnswerForMobile(QStringLiteral("13800000001"), standin::ScriptedAnswer::status(QStringLiteral("5")));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    std::mutex mutex;
    QList<std::pair<QString, std::int64_t>> times; // remark or number, and the tick of the row
    f.ui->setJournalHook([&](const JournalRow& row) {
        std::lock_guard lock(mutex);
        times.append({row.kind == JournalKind::Success ? row.number : row.remark, f.clock.tickMs()});
    });

    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 1; }));
    f.switchOffAndWait();

    std::lock_guard lock(mutex);
    QCOMPARE(times.at(0).first, QStringLiteral("启动服务！"));
    QCOMPARE(times.at(1).first, QStringLiteral("其它错误"));
    QCOMPARE(times.at(2).first, QStringLiteral("13900000001"));
    // The failure came with the first step; the next step waited for the minute mark.
    QVERIFY(times.at(1).second - times.at(0).second < 10000);
    QVERIFY2(times.at(2).second - times.at(0).second >= 60000,
             qPrintable(QString::number(times.at(2).second - times.at(0).second)));
    // Meanwhile the marks grew one at a time from the failure's state text.
    QVERIFY(f.ui->statePanels().contains(QStringLiteral("状态：已启动服务(其它错误●●●●●●)剩余(未知)条")));
    QCOMPARE(f.erp.queue(QStringLiteral("KEL_A")).at(0).billstate, 0);
}

void TestDispatchService::noAccountSets()
{
    ServiceFixture f;
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    const int loginsBefore = f.erp.loginCount();

    f.switchOn();
    QVERIFY(f.ui->waitFor(
        [](const RecordingUi& ui) { return ui.accountPanels().count(QStringLiteral("账套：请配置数据库")) >= 3; }));
    f.switchOffAndWait();

    QCOMPARE(f.ui->rows().first().remark, QStringLiteral("请配置数据库"));
    QCOMPARE(f.ui->rows().first().kind, JournalKind::Reminder);
    QCOMPARE(f.ui->rows().at(1).remark, QStringLiteral("启动服务！"));
    // Only the rediscovery at start reached the system database; the worker connected nowhere.
    QCOMPARE(f.erp.loginCount() - loginsBefore, 1);
    QCOMPARE(f.sendRequests(), 0);
}

void TestDispatchService::incompleteGatewaySettings()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("不会发"), 1);
    f.storeGatewaySettings(false);
    f.logIn();
    f.createService();

    f.switchOn();
    QCOMPARE(f.ui->remarks(), QStringList{QStringLiteral("请配置短信网关")});
    QCOMPARE(f.ui->statePanels().last(), QStringLiteral("状态：已启动服务(异常)剩余(未知)条"));
    QCOMPARE(f.app.context.ServiceState.load(), kServiceOff);
    QVERIFY(f.gateway.requests().isEmpty());

    // No worker runs, so stopping finishes at once.
    f.switchOffAndWait();
    QCOMPARE(f.ui->statePanels().last(), QStringLiteral("状态：已停止服务(已停止)剩余(未知)条"));
    QCOMPARE(f.ui->remarks(), QStringList{QStringLiteral("请配置短信网关")});
}

void TestDispatchService::unreadableConfigurationAtStart()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.logIn();
    f.createService();
    f.app.execConfigSql({QStringLiteral("drop table DBConfig")});
    f.app.context.GwStateText = QStringLiteral("之前");

    f.switchOn();
    QCOMPARE(f.ui->rows().size(), 1);
    QCOMPARE(f.ui->rows().first().kind, JournalKind::Reminder);
    QVERIFY2(f.ui->rows().first().remark.contains(QLatin1String("no such table")),
             qPrintable(f.ui->rows().first().remark));
    QCOMPARE(f.ui->overlays(),
             (QStringList{QStringLiteral("show:正在启动服务，请稍候......"), QStringLiteral("hide")}));
    QCOMPARE(f.app.context.GwStateText.get(), QStringLiteral("之前"));
}

void TestDispatchService::stopGivesUpOnABlockedWorker()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    WorkerBlocker blocker;
    f.ui->setCallHook([&](const QString& call) {
        if (call == QLatin1String("showStateAndMarks"))
            blocker.block();
    });
    f.switchOn();
    QVERIFY(blocker.waitUntilBlocked());

    const std::int64_t before = f.clock.tickMs();
    QCOMPARE(f.service->StopWorker(), false);
    // Fifteen whole seconds of the tick counter: at least 14 s and a fraction.
    QVERIFY(f.clock.tickMs() - before > 14000);
    blocker.release();
    // Once free, the worker sees the request and stops as usual.
    QVERIFY(f.ui->waitFor([](const RecordingUi& ui) { return hasRemark(ui, QStringLiteral("停止服务！")); }));
    QTRY_COMPARE_WITH_TIMEOUT(f.app.context.WorkerStop.load(), kWorkerStopped, 10000);
}

void TestDispatchService::abandonedWorkerNeverDoublesASend()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("只发一次"), 1);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    // Block the first worker right after it has loaded the row.
    WorkerBlocker blocker;
    f.ui->setCallHook([&](const QString& call) {
        if (call == QLatin1String("showStateAndMarks") && f.app.context.ServiceState == kServiceRowRead)
            blocker.block();
    });
    f.switchOn();
    QVERIFY(blocker.waitUntilBlocked());

    f.switchOffAndWait(); // gives up on the blocked worker after 15 seconds
    f.switchOn();         // a new worker takes over and sends the row
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 1; }));
    const qsizetype stepsBefore = f.ui->accountPanels().size();
    blocker.release();
    // The new worker makes a few more steps meanwhile; the old one must neither send nor journal.
    QVERIFY(f.ui->waitFor([&](const RecordingUi& ui) { return ui.accountPanels().size() >= stepsBefore + 3; }));
    f.switchOffAndWait();

    QCOMPARE(f.sendRequests(), 1);
    QCOMPARE(f.rowsOfKind(JournalKind::Success), 1);
    QCOMPARE(f.rowsOfKind(JournalKind::Started), 2);
    QCOMPARE(f.rowsOfKind(JournalKind::Stopped), 1); // the abandoned worker never stops in the journal
    QCOMPARE(f.erp.procedureCalls(QStringLiteral("KEL_A")).size(), 1);
}

// Message texts of every length a column allows, in nvarchar(n), nvarchar(max) and varchar(n) of
// a Chinese collation, go out to the gateway exactly as they are queued, are journaled so and are
// written back for their own smsid. Each text has an account set of its own, so that one cycle of
// polling steps sends them all.
void TestDispatchService::textsOfEveryLengthArriveExactly()
{
    struct Case {
        QString name;
        QString columnType;
        QString content;
    };
    QList<Case> cases;
    const QList<std::pair<QString, QString (*)(int)>> kinds = {{QStringLiteral("Chinese"), chineseText},
                                                               {QStringLiteral("emoji"), emojiText},
                                                               {QStringLiteral("ASCII"), asciiText}};
    for (const auto& [kind, make] : kinds) {
        for (const int length : {1, 166, 167, 170, 500, 4000}) {
            const QString content = make(length);
            const QString type = content.size() <= 500    ? QStringLiteral("nvarchar(500)")
                                 : content.size() <= 4000 ? QStringLiteral("nvarchar(4000)")
                                                          : QStringLiteral("nvarchar(max)");
            cases.append({QStringLiteral("%1 × %2 in %3").arg(kind).arg(length).arg(type), type, content});
        }
    }
    // 100 KB of UTF-8 each.
    cases.append({QStringLiteral("100 KB of Chinese"), QStringLiteral("nvarchar(max)"), chineseText(34134)});
    cases.append({QStringLiteral("100 KB of emoji"), QStringLiteral("nvarchar(max)"), emojiText(25600)});
    cases.append({QStringLiteral("100 KB of ASCII"), QStringLiteral("nvarchar(max)"), asciiText(102400)});
    for (const int length : {166, 167, 170, 250})
        cases.append({QStringLiteral("Chinese × %1 in varchar(500)").arg(length), QStringLiteral("varchar(500)"),
                      chineseText(length)});
    cases.append({QStringLiteral("ASCII × 500 in varchar(500)"), QStringLiteral("varchar(500)"), asciiText(500)});
    const int sendable = int(cases.size());
    cases.append({QStringLiteral("empty"), QStringLiteral("nvarchar(500)"), QString()});

    ServiceFixture f;
    for (int i = 0; i < cases.size(); ++i) {
        const QString db = QStringLiteral("KEL_T%1").arg(i);
        f.addAccountSet(i + 1, cases[i].name, db, true);
        declareContentColumn(f, db, cases[i].columnType);
        QCOMPARE(f.erp.enqueue(db, QStringLiteral("1380000%1").arg(1000 + i), cases[i].content, 1000 + i), 1000 + i);
    }
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    QElapsedTimer timer;
    timer.start();
    f.switchOn();
    // Every account set settles with a sent message or, for the empty text, with "数据为空！".
    QVERIFY(f.ui->waitFor(
        [&](const RecordingUi& ui) {
            QSet<QString> settled;
            for (const JournalRow& row : ui.rows()) {
                if (row.kind == JournalKind::Success || row.remark == QStringLiteral("数据为空！"))
                    settled.insert(row.account);
            }
            return settled.size() == cases.size();
        },
        120000));
    f.switchOffAndWait();
    qInfo("%d texts sent in %lld ms", sendable, timer.elapsed());
    QCOMPARE(f.rowsOfKind(JournalKind::Success), sendable);

    const QHash<QString, QString> sent = sentContentByMobile(f);
    QHash<QString, QString> journaled;
    for (const JournalRow& row : f.ui->rows()) {
        if (row.kind == JournalKind::Success)
            journaled.insert(row.number, row.content);
    }
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString mobile = QStringLiteral("1380000%1").arg(1000 + i);
        const QString db = QStringLiteral("KEL_T%1").arg(i);
        const auto calls = f.erp.procedureCalls(db);
        if (c.content.isEmpty()) {
            QVERIFY2(!sent.contains(mobile), qPrintable(c.name));
            QVERIFY(calls.isEmpty());
            continue;
        }
        QVERIFY2(sent.value(mobile) == c.content, qPrintable(c.name + QStringLiteral(": sent differs")));
        QVERIFY2(journaled.value(mobile) == c.content, qPrintable(c.name + QStringLiteral(": journaled differs")));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("@iTbid")).toInt(), 1000 + i);
        QCOMPARE(f.erp.queue(db).first().billstate, 1);
    }
    for (const JournalRow& row : f.ui->rows()) {
        if (row.remark == QStringLiteral("数据为空！"))
            QCOMPARE(row.account, QStringLiteral("empty"));
    }
}

// A Chinese ERP's varchar holds code page 936 as Windows writes it: 0x80 is the euro sign,
// 0xA6D9 one of Windows' private-use characters. The gateway gets the text as the ERP stored it,
// not as FreeTDS's GB18030 reads those bytes ("?" and a vertical comma).
void TestDispatchService::varcharOfCodePage936ArrivesAsStored()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    declareContentColumn(f, QStringLiteral("KEL_A"), QStringLiteral("varchar(500)"));
    // The bytes as SQL Server keeps them: "价格€5" and the cell 0xA6D9.
    QVERIFY(f.erp.exec(QStringLiteral("KEL_A"), QStringLiteral("insert into oa_sms(smsid, mobile, content) values(1, "
                                                               "'13800000001', x'BCDBB8F18035A6D9')")));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 1; }));
    f.switchOffAndWait();
    QCOMPARE(sentContents(f), QStringList{QStringLiteral("价格€5") + QChar(0xE78D)});
}

void TestDispatchService::keysThatAreNotWhatTheyClaim_data()
{
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QString>("badKey");    // the SQL literal of the unusable key
    QTest::addColumn<QString>("journaled"); // how the journal shows it
    QTest::addColumn<int>("rowsPerVisit");
    QTest::newRow("beyond 32 bits") << QStringLiteral("int") << QStringLiteral("-4294967295")
                                    << QStringLiteral("-4294967295") << 1;
    QTest::newRow("fraction") << QStringLiteral("int") << QStringLiteral("0.5") << QStringLiteral("0.5") << 1;
    QTest::newRow("NULL") << QStringLiteral("int") << QStringLiteral("NULL") << QStringLiteral("NULL") << 1;
    QTest::newRow("bigint beyond 32 bits")
        << QStringLiteral("bigint") << QStringLiteral("4294967297") << QStringLiteral("4294967297") << 1;
    QTest::newRow("decimal with a fraction")
        << QStringLiteral("decimal(18,2)") << QStringLiteral("1.5") << QStringLiteral("1.5") << 1;
    // Met by a burst's reads ahead, after the first row and between the others.
    QTest::newRow("bigint beyond 32 bits, sends in flight")
        << QStringLiteral("bigint") << QStringLiteral("4294967297") << QStringLiteral("4294967297") << 100;
    QTest::newRow("decimal with a fraction, sends in flight")
        << QStringLiteral("decimal(18,2)") << QStringLiteral("1.5") << QStringLiteral("1.5") << 100;
}

// A key the reader would cut into another (-4294967295 and 0.5 into 1, NULL into 0) wrote back
// the wrong row. Such a row is journaled with its value, never sent nor written back, and the
// rows behind it go out: 1 and 2, which a bigint or decimal column holds exactly as well.
void TestDispatchService::keysThatAreNotWhatTheyClaim()
{
    QFETCH(QString, keyType);
    QFETCH(QString, badKey);
    QFETCH(QString, journaled);
    QFETCH(int, rowsPerVisit);
    ServiceFixture f;
    f.app.context.RowsPerVisit = rowsPerVisit;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    QVERIFY(f.erp.exec(QStringLiteral("KEL_A"),
                       QStringLiteral("drop table oa_sms; create table oa_sms(smsid %1, mobile nvarchar(50), content "
                                      "nvarchar(500), billstate int default 0, sendtimes int default 0); insert into "
                                      "oa_sms(smsid, mobile, content) values(%2, '13800000000', '坏键'), (1, "
                                      "'13800000001', '第一'), (2, '13800000002', '第二')")
                           .arg(keyType, badKey)));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 2; }));
    // A few more visits: the row stays unsent, and journaled once.
    const qsizetype steps = f.ui->accountPanels().size();
    QVERIFY(f.ui->waitFor([&](const RecordingUi& ui) { return ui.accountPanels().size() >= steps + 4; }));
    f.switchOffAndWait();

    QCOMPARE(sentContents(f), (QStringList{QStringLiteral("第一"), QStringLiteral("第二")}));
    QList<int> writtenBack;
    for (const auto& call : f.erp.procedureCalls(QStringLiteral("KEL_A")))
        writtenBack << call.value(QStringLiteral("@iTbid")).toInt();
    QCOMPARE(writtenBack, (QList<int>{1, 2}));
    const QString remark =
        QStringLiteral("此行的 smsid “%1” 不是有效的32位整数：不发送，也不回写，其后的短信照常发送").arg(journaled);
    QCOMPARE(f.ui->remarks().count(remark), 1);
    for (const JournalRow& row : f.ui->rows()) {
        if (row.remark == remark) {
            QCOMPARE(row.kind, JournalKind::Reminder);
            QCOMPARE(row.number, QStringLiteral("13800000000"));
        }
    }
    QCOMPARE(f.rowsOfKind(JournalKind::Failure), 0);
}

// A value larger than the reader takes (here 5 MiB of text) makes its row unreadable: journaled,
// never sent, and the rows behind it go out.
void TestDispatchService::oversizedTextIsNeverSent()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    declareContentColumn(f, QStringLiteral("KEL_A"), QStringLiteral("nvarchar(max)"));
    QCOMPARE(f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QString(5 * 512 * 1024, u'长'), 1),
             1);
    QCOMPARE(f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000002"), QStringLiteral("短"), 2), 2);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 1; }));
    f.switchOffAndWait();

    QCOMPARE(sentContents(f), QStringList{QStringLiteral("短")});
    QCOMPARE(f.erp.procedureCalls(QStringLiteral("KEL_A")).size(), 1);
    QCOMPARE(f.erp.queue(QStringLiteral("KEL_A")).first().billstate, 0);
    QVERIFY(f.ui->remarks().contains(
        QStringLiteral("此行的内容超过 4 MiB，不能读取（smsid 1）：不发送，也不回写，其后的短信照常发送")));
}

// A row whose write-back always fails (a trigger of the ERP refuses it) went out once and stayed
// the lowest pending row: the rows behind it waited for good. Now the queue read passes over it,
// its write-back is still tried at every visit, and after 10 failures the journal names it with
// the server's words. In a burst the failing call fails its batch: the others are written back at
// the next visit, one by one.
void TestDispatchService::writeBackThatKeepsFailingHoldsBackNothing_data()
{
    QTest::addColumn<int>("rowsPerVisit");
    QTest::newRow("one row per visit") << 1;
    QTest::newRow("bursts, sends in flight") << 100;
}

void TestDispatchService::writeBackThatKeepsFailingHoldsBackNothing()
{
    QFETCH(int, rowsPerVisit);
    ServiceFixture f;
    f.app.context.RowsPerVisit = rowsPerVisit;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 3; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("1380000000%1").arg(i), QStringLiteral("甲%1").arg(i), i);
    QVERIFY(f.erp.exec(QStringLiteral("KEL_A"), QStringLiteral("create trigger refuses before update of billstate on "
                                                               "oa_sms when new.smsid = 1 begin select raise(abort, "
                                                               "'no permission for row 1'); end")));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 3; }));
    const auto named = [](const RecordingUi& ui) {
        for (const QString& remark : ui.remarks()) {
            if (remark.startsWith(QStringLiteral("smsid 1 已发送，但回写ERP已失败10次：")))
                return true;
        }
        return false;
    };
    QVERIFY(f.ui->waitFor(named, 60000));
    f.switchOffAndWait();

    QCOMPARE(sentContents(f), (QStringList{QStringLiteral("甲1"), QStringLiteral("甲2"), QStringLiteral("甲3")}));
    const auto queue = f.erp.queue(QStringLiteral("KEL_A"));
    QCOMPARE(queue.at(0).billstate, 0);
    QCOMPARE(queue.at(1).billstate, 1);
    QCOMPARE(queue.at(2).billstate, 1);
    QCOMPARE(ledgerEntries(f).size(), 1);
    QString remark;
    for (const QString& r : f.ui->remarks()) {
        if (r.startsWith(QStringLiteral("smsid 1 已发送")))
            remark = r;
    }
    QVERIFY2(remark.contains(QStringLiteral("no permission for row 1")), qPrintable(remark));
    QCOMPARE(f.ui->remarks().count(remark), 1);
}

// A read from an ERP that stops answering ends with the query time-out as a "读取数据错误" row;
// once the ERP answers again the message goes out.
void TestDispatchService::frozenErpReadTimesOut()
{
    ServiceFixture f;
    f.app.context.ErpQueryTimeout = 1;
    f.app.context.ErpLoginTimeout = 1;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    // The first visit connects; then the server freezes.
    QVERIFY(
        f.ui->waitFor([](const RecordingUi& ui) { return ui.accountPanels().count(QStringLiteral("账套：甲")) >= 2; }));
    f.erp.setFrozen(true);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(f.ui->waitFor([](const RecordingUi& ui) { return hasRemark(ui, QStringLiteral("读取数据错误")); }));
    qInfo("the frozen read ended after %lld ms with a 1 s query time-out", timer.elapsed());
    for (const JournalRow& row : f.ui->rows()) {
        if (row.remark == QStringLiteral("读取数据错误")) {
            QCOMPARE(row.kind, JournalKind::Reminder);
            QCOMPARE(row.account, QStringLiteral("甲"));
        }
    }

    f.erp.setFrozen(false);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("解冻之后"), 1);
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 1; }));
    f.switchOffAndWait();
    QCOMPARE(sentMobiles(f), QStringList{QStringLiteral("13800000001")});
    QCOMPARE(f.app.context.WorkerStop.load(), kWorkerStopped);
}

// A stop requested before the worker has run a single statement is kept: the worker starts,
// stops at once, and neither reads nor sends anything.
void TestDispatchService::stopBeforeTheWorkerRunsIsKept()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("不该发出"), 1);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    const int loginsBefore = f.erp.loginCount();

    f.app.context.ServiceState = kServicePolling;
    f.app.context.WorkerStop = kWorkerStopRequested;
    WorkerGate gate;
    const std::uint64_t generation = gate.open();
    auto run = std::async(std::launch::async, [&] {
        QueueWorker(f.app.context, *f.ui, *f.registry, f.service->gateway(), f.service->writeBack(), f.service->pacer(),
                    f.clock, gate, generation)
            .WorkerLoop();
        f.registry->closeThreadConnections();
    });
    const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended) {
        gate.closeAll(); // a worker that polls on must still end before the fixture goes
        run.wait();
    }
    QVERIFY(ended);
    QCOMPARE(f.app.context.WorkerStop.load(), kWorkerStopped);
    QCOMPARE(f.ui->remarks(), (QStringList{QStringLiteral("启动服务！"), QStringLiteral("停止服务！")}));
    QCOMPARE(f.erp.loginCount(), loginsBefore);
    QCOMPARE(f.sendRequests(), 0);
}

// The same through the service: the stop comes the moment the start has started the worker.
void TestDispatchService::stopRightAfterStart()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("不该发出"), 1);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    std::atomic<bool> stopping{false};
    std::atomic<bool> acknowledged{false};
    f.ui->setCallHook([&](const QString& call) {
        // The overlay goes at the very end of the start, on the controller thread.
        if (call == QLatin1String("hideWaitLoading") && !stopping.exchange(true))
            acknowledged = f.service->StopWorker();
    });
    f.switchOn();
    QVERIFY(acknowledged);
    QCOMPARE(f.app.context.WorkerStop.load(), kWorkerStopped);
    f.switchOffAndWait();
    QCOMPARE(f.sendRequests(), 0);
    QCOMPARE(f.rowsOfKind(JournalKind::Success), 0);
    QCOMPARE(f.erp.queue(QStringLiteral("KEL_A")).first().billstate, 0);
}

// An unexpected exception ends its thread with an error-log line instead of the process: the
// worker's (the user interface fails under it) and a switch's (its completion call fails).
void TestDispatchService::unexpectedErrorsStayInTheirThread()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    f.ui->setCallHook([](const QString& call) {
        if (call == QLatin1String("showStateAndMarks"))
            throw std::runtime_error("status bar gone");
    });
    f.switchOn();
    QTRY_VERIFY_WITH_TIMEOUT(f.app.errorLog().contains(QStringLiteral("[S_10005] [0_0_-1] status bar gone")), 20000);
    // The worker ended without its stop sequence: the handshake waits its full time in vain.
    QCOMPARE(f.service->StopWorker(), false);

    f.service->SwitchService(false, [] { throw std::runtime_error("completion failed"); });
    f.service->waitForSwitches();
    QVERIFY2(f.app.errorLog().contains(QStringLiteral("[S_10003] [0_0_-1] completion failed")),
             qPrintable(f.app.errorLog()));
}

void TestDispatchService::writeBackFailingThenRecovering_data()
{
    QTest::addColumn<int>("rowsPerVisit");
    QTest::addColumn<QString>("meanwhile"); // SQL run on the account set while the write-back fails
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("writeBacksAfterRecovery");
    QTest::addColumn<int>("madeUpRows");

    QTest::newRow("the same row waits for its write-back")
        << 1 << QString() << QStringList{QStringLiteral("验证码1234")} << 1 << 1;
    // The burst ends with the row that stays pending, which is not sent again.
    QTest::newRow("the same row waits for its write-back, in bursts")
        << 5 << QString() << QStringList{QStringLiteral("验证码1234")} << 1 << 1;
    QTest::newRow("its sms id reused by another message")
        << 1 << QStringLiteral("update oa_sms set content='另一条' where smsid=1")
        << QStringList{QStringLiteral("验证码1234"), QStringLiteral("另一条")} << 1 << 0;
    QTest::newRow("the ERP takes the row off the queue itself")
        << 1 << QStringLiteral("update oa_sms set billstate=1 where smsid=1")
        << QStringList{QStringLiteral("验证码1234")} << 0 << 0;
}

void TestDispatchService::writeBackFailingThenRecovering()
{
    QFETCH(int, rowsPerVisit);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, sent);
    QFETCH(int, writeBacksAfterRecovery);
    QFETCH(int, madeUpRows);

    ServiceFixture f;
    f.app.context.RowsPerVisit = rowsPerVisit;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("验证码1234"), 1);
    f.erp.setProcedureFails(QStringLiteral("KEL_A"), true);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    // The write-back fails at the send and at every visit after it; the message goes out once.
    f.switchOn();
    QVERIFY(
        f.ui->waitFor([&](const RecordingUi&) { return f.erp.procedureCalls(QStringLiteral("KEL_A")).size() >= 4; }));
    QCOMPARE(f.sendRequests(), 1);
    QCOMPARE(f.rowsOfKind(JournalKind::Success), 1);
    QCOMPARE(ledgerEntries(f).size(), 1);
    QCOMPARE(f.erp.queue(QStringLiteral("KEL_A")).first().billstate, 0);
    QVERIFY(f.app.errorLogText().contains(QStringLiteral("[S_10004] [0_1_1] 此短信此前已被短信网关接受，不再发送")));

    if (!meanwhile.isEmpty())
        QVERIFY(f.erp.exec(QStringLiteral("KEL_A"), meanwhile));
    const qsizetype callsBefore = f.erp.procedureCalls(QStringLiteral("KEL_A")).size();
    f.erp.setProcedureFails(QStringLiteral("KEL_A"), false);
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) {
        return f.erp.queue(QStringLiteral("KEL_A")).first().billstate == 1 && ledgerEntries(f).isEmpty();
    }));
    // A few more visits change nothing.
    const qsizetype steps = f.ui->accountPanels().size();
    QVERIFY(f.ui->waitFor([&](const RecordingUi& ui) { return ui.accountPanels().size() >= steps + 3; }));
    f.switchOffAndWait();

    QCOMPARE(sentContents(f), sent);
    QCOMPARE(f.erp.procedureCalls(QStringLiteral("KEL_A")).size() - callsBefore, writeBacksAfterRecovery);
    QCOMPARE(f.ui->remarks().count(kMadeUp), madeUpRows);
    for (const JournalRow& row : f.ui->rows()) {
        if (row.remark == kMadeUp) {
            QCOMPARE(row.kind, JournalKind::Reminder);
            QCOMPARE(row.number, QStringLiteral("13800000001"));
            QCOMPARE(row.content, QStringLiteral("验证码1234"));
        }
    }
}

void TestDispatchService::discoveryFailedAtStartIsRetried()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("等账套出现"), 1);
    QVERIFY(f.erp.exec(QStringLiteral("KEL_System"), QStringLiteral("alter table xt_sysinfo rename to xt_later")));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.switchOn();
    QVERIFY(f.ui->waitFor(
        [](const RecordingUi& ui) { return ui.accountPanels().contains(QStringLiteral("账套：请配置数据库")); }));
    QVERIFY(f.erp.exec(QStringLiteral("KEL_System"), QStringLiteral("alter table xt_later rename to xt_sysinfo")));
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 1; }));
    f.switchOffAndWait();

    QCOMPARE(sentMobiles(f), QStringList{QStringLiteral("13800000001")});
    QCOMPARE(f.erp.queue(QStringLiteral("KEL_A")).first().billstate, 1);
}

// Another instance holding an account set's lock makes the worker skip it, without a journal row;
// the worker holds the lock itself from the read through the send and the write-back.
void TestDispatchService::accountSetLockedByAnotherInstance()
{
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("KEL_B"), false);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("等锁"), 1);
    f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("13900000001"), QStringLiteral("照发"), 1);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    const auto release = qScopeGuard([&] { f.gateway.holdSends(false); });

    // The other instance: a session of its own on the account set's database.
    const QString resource = AccountSetLock::resourceName(QStringLiteral("KEL_A"));
    {
        PooledConnection other = f.registry->connect(accountDefinitionName(f.app.context, 1));
        QVERIFY(AccountSetLock::take(other.database(), resource));

        f.switchOn();
        QVERIFY(f.ui->waitFor([&](const RecordingUi& ui) {
            return f.rowsOfKind(JournalKind::Success) == 1 &&
                   ui.accountPanels().count(QStringLiteral("账套：甲(另一实例处理中)")) >= 2;
        }));
        QCOMPARE(sentMobiles(f), QStringList{QStringLiteral("13900000001")});
        QVERIFY(!f.ui->remarks().contains(QStringLiteral("读取数据错误")));
        QVERIFY(f.ui->accountPanels().contains(QStringLiteral("账套：乙")));

        // Released by the other instance: the next visit sends. While the gateway holds the
        // answer, the worker holds the lock.
        f.gateway.holdSends(true);
        AccountSetLock::release(other.database(), resource);
        QTRY_VERIFY_WITH_TIMEOUT(sentMobiles(f).contains(QStringLiteral("13800000001")), 20000);
        QVERIFY(!AccountSetLock::take(other.database(), resource));
        f.gateway.holdSends(false);
        QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 2; }));
        bool taken = false;
        QTRY_VERIFY_WITH_TIMEOUT(taken || (taken = AccountSetLock::take(other.database(), resource)), 20000);
        QCOMPARE(f.erp.queue(QStringLiteral("KEL_A")).first().billstate, 1);
        AccountSetLock::release(other.database(), resource);
    }
    f.registry->closeThreadConnections();
    f.switchOffAndWait();
    QCOMPARE(sentMobiles(f).size(), 2);
}

// Two instances on one clock step at the same moments and visit the account sets in the same
// order: each message still goes out once, and the one that finds a set held falls out of step,
// so that both work from then on instead of waiting for each other.
void TestDispatchService::twoInstancesInStepShareTheWork()
{
    ServiceFixture f;
    QStringList numbers;
    for (int set = 1; set <= 3; ++set) {
        const QString database = QStringLiteral("KEL_%1").arg(set);
        f.addAccountSet(set, QStringLiteral("账套%1").arg(set), database, set == 1);
        for (int i = 0; i < 6; ++i) {
            numbers << QStringLiteral("1380000%1%2").arg(set).arg(i, 3, 10, QLatin1Char('0'));
            f.erp.enqueue(database, numbers.last(), QStringLiteral("第%1条").arg(i));
        }
    }
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    const auto second = f.createInstance();

    f.switchOn();
    second->service->SwitchService(true);
    second->service->waitForSwitches();
    const auto successes = [](const RecordingUi& ui) {
        return ui.rowsOfKind(JournalKind::Success);
    };
    QTRY_COMPARE_WITH_TIMEOUT(successes(*f.ui) + successes(*second->ui), numbers.size(), 60000);
    second->service->SwitchService(false);
    second->service->waitForSwitches();
    f.switchOffAndWait();

    QStringList sent = sentMobiles(f);
    sent.sort();
    numbers.sort();
    QCOMPARE(sent, numbers);
    QVERIFY2(successes(*f.ui) > 1 && successes(*second->ui) > 1,
             qPrintable(QStringLiteral("%1 + %2").arg(successes(*f.ui)).arg(successes(*second->ui))));
    int skips = 0;
    for (const RecordingUi* ui : {f.ui.get(), second->ui.get()}) {
        QVERIFY(!ui->remarks().contains(QStringLiteral("读取数据错误")));
        for (const QString& panel : ui->accountPanels())
            skips += panel.endsWith(QStringLiteral("(另一实例处理中)")) ? 1 : 0;
    }
    // In step, every step of the slower one would find its set held (18 times here).
    QVERIFY2(skips <= 3, qPrintable(QString::number(skips)));
}

// With RowsPerVisit=5 (and InFlight=1) a visit sends up to five rows one after the other, on one gateway connection
// and under its account set's lock, then the round robin goes on: 8 rows go in visits of 5 and 3
// around the other account set's.
void TestDispatchService::burstsTakeTheirRowsInTurn()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 5;
    f.app.context.InFlight = 1; // one send after the other
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("KEL_B"), false);
    QStringList expected;
    for (int i = 1; i <= 8; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("1380000000%1").arg(i), QStringLiteral("甲%1").arg(i), i);
    for (int i = 1; i <= 2; ++i)
        f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("1390000000%1").arg(i), QStringLiteral("乙%1").arg(i), i);
    for (const QString& set :
         {QStringLiteral("甲1 甲2 甲3 甲4 甲5"), QStringLiteral("乙1 乙2"), QStringLiteral("甲6 甲7 甲8")})
        expected += set.split(QLatin1Char(' '));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    struct Sent {
        QString content;
        std::int64_t tick;
        int lockGrants; // of the row's own account set, when its row is journaled
    };
    std::mutex mutex;
    QList<Sent> sent;
    f.ui->setJournalHook([&](const JournalRow& row) {
        if (row.kind != JournalKind::Success)
            return;
        const QString database =
            row.account == QStringLiteral("甲") ? QStringLiteral("KEL_A") : QStringLiteral("KEL_B");
        const int grants = f.erp.appLockGrants(database, AccountSetLock::resourceName(database));
        std::lock_guard lock(mutex);
        sent.append({row.content, f.clock.tickMs(), grants});
    });
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 10; }));
    f.switchOffAndWait();

    std::lock_guard lock(mutex);
    QStringList order;
    for (const Sent& s : std::as_const(sent)) {
        order << s.content;
        QCOMPARE(s.lockGrants, 1);
    }
    QCOMPARE(order, expected);
    QCOMPARE(sentContents(f), expected);
    // Within a visit no polling step and no submit delay: the clock stands still. While bursts
    // move rows, the next visit comes at once: only its first row's submit delay lies between.
    const auto visits = {std::pair{0, 4}, std::pair{5, 6}, std::pair{7, 9}};
    for (const auto& [first, last] : visits)
        QCOMPARE(sent[last].tick, sent[first].tick);
    QCOMPARE(sent[5].tick - sent[4].tick, 200);
    QCOMPARE(sent[7].tick - sent[6].tick, 200);
    // One gateway connection per visit.
    QList<int> connections;
    for (const auto& request : f.gateway.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("action")).toString() == QLatin1String("send"))
            connections << request.connection;
    }
    QCOMPARE(QSet<int>(connections.begin(), connections.end()).size(), 3);
    for (const auto& [first, last] : visits)
        QCOMPARE(connections[last], connections[first]);
    // Every row written back once, in order.
    QList<int> writtenBack;
    for (const auto& call : f.erp.procedureCalls(QStringLiteral("KEL_A")))
        writtenBack << call.value(QStringLiteral("@iTbid")).toInt();
    QCOMPARE(writtenBack, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (const QString& db : {QStringLiteral("KEL_A"), QStringLiteral("KEL_B")}) {
        for (const auto& row : f.erp.queue(db))
            QCOMPARE(row.billstate, 1);
    }
    QVERIFY(ledgerEntries(f).isEmpty());
}

// While bursts move rows, an empty queue between two busy ones costs no polling step: the next
// account set's first row follows after only its submit delay. The default pace keeps its steps.
void TestDispatchService::burstsPassEmptyQueuesAtOnce_data()
{
    QTest::addColumn<int>("rowsPerVisit");
    QTest::addColumn<std::int64_t>("gap");
    QTest::newRow("bursts") << 5 << std::int64_t{200};
    QTest::newRow("one row per visit: two steps of two seconds") << 1 << std::int64_t{4000};
}

void TestDispatchService::burstsPassEmptyQueuesAtOnce()
{
    QFETCH(int, rowsPerVisit);
    QFETCH(std::int64_t, gap);
    ServiceFixture f;
    f.app.context.RowsPerVisit = rowsPerVisit;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("KEL_B"), false);
    f.addAccountSet(3, QStringLiteral("丙"), QStringLiteral("KEL_C"), false);
    f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("甲1"), 1);
    f.erp.enqueue(QStringLiteral("KEL_C"), QStringLiteral("13900000001"), QStringLiteral("丙1"), 1);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    std::mutex mutex;
    QMap<QString, std::int64_t> sentAt;
    f.ui->setJournalHook([&](const JournalRow& row) {
        if (row.kind != JournalKind::Success)
            return;
        std::lock_guard lock(mutex);
        sentAt.insert(row.content, f.clock.tickMs());
    });
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 2; }));
    f.switchOffAndWait();

    std::lock_guard lock(mutex);
    QCOMPARE(sentAt.value(QStringLiteral("丙1")) - sentAt.value(QStringLiteral("甲1")), gap);
}

// A failed send ends the burst; polling pauses until the minute mark as after any failure, and
// the failed row goes out again after it.
void TestDispatchService::gatewayFailureEndsABurst()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 5;
    f.app.context.InFlight = 1; // one send after the other
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("KEL_B"), false);
    for (int i = 1; i <= 5; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("1380000000%1").arg(i), QStringLiteral("甲%1").arg(i), i);
    f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("13900000001"), QStringLiteral("乙1"), 1);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    std::mutex mutex;
    QList<std::pair<QString, std::int64_t>> rows; // content or remark, and the tick of the row
    f.ui->setJournalHook([&](const JournalRow& row) {
        // The answer for the third row of the burst, queued while the second is journaled.
        if (row.kind == JournalKind::Success && row.content == QStringLiteral("甲2"))
            f.gateway.enqueueAnswer(standin::ScriptedAnswer::status(QStringLiteral("5")));
        std::lock_guard lock(mutex);
        rows.append({row.kind == JournalKind::Started ? row.remark : row.content, f.clock.tickMs()});
    });
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 6; }));
    f.switchOffAndWait();

    QCOMPARE(sentContents(f), QString(QStringLiteral("甲1 甲2 甲3 乙1 甲3 甲4 甲5")).split(QLatin1Char(' ')));
    std::lock_guard lock(mutex);
    QCOMPARE(rows.at(3).first, QStringLiteral("甲3"));
    QCOMPARE(f.ui->rows().at(3).kind, JournalKind::Failure);
    // Nothing went out between the failure and the worker's first minute mark.
    QCOMPARE(rows.at(4).first, QStringLiteral("乙1"));
    QVERIFY2(rows.at(4).second - rows.at(0).second >= 60000,
             qPrintable(QString::number(rows.at(4).second - rows.at(0).second)));
    for (const auto& row : f.erp.queue(QStringLiteral("KEL_A")))
        QCOMPARE(row.billstate, 1);
}

// A stop requested while a burst runs ends it after the message being sent: the rest stay
// pending, nothing is sent twice, and the stop is acknowledged.
void TestDispatchService::stopEndsABurstAfterTheCurrentMessage()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 100;
    f.app.context.InFlight = 1; // one send after the other
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 20; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("138000000%1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("甲%1").arg(i), i);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    std::atomic<bool> stopping{false};
    f.ui->setJournalHook([&](const JournalRow& row) {
        if (row.kind != JournalKind::Success || row.content != QStringLiteral("甲3") || stopping.exchange(true))
            return;
        // The stop as the user gives it; this worker goes on once the request has reached it.
        const std::uint64_t seen = f.app.context.WorkerWake.count();
        f.service->SwitchService(false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (f.app.context.WorkerStop == kWorkerRuns && std::chrono::steady_clock::now() < deadline)
            f.app.context.WorkerWake.waitUntil(seen, deadline);
    });
    f.switchOn();
    QVERIFY(f.ui->waitFor([](const RecordingUi& ui) { return hasRemark(ui, QStringLiteral("停止服务！")); }));
    f.service->waitForSwitches();

    QCOMPARE(f.app.context.WorkerStop.load(), kWorkerStopped);
    QCOMPARE(sentContents(f), (QStringList{QStringLiteral("甲1"), QStringLiteral("甲2"), QStringLiteral("甲3")}));
    int pending = 0;
    for (const auto& row : f.erp.queue(QStringLiteral("KEL_A")))
        pending += row.billstate == 0 ? 1 : 0;
    QCOMPARE(pending, 17);
    QVERIFY(ledgerEntries(f).isEmpty());
}

// An ERP whose oa_mysms leaves a row pending gets it again at the next visit, as without bursts;
// a burst never sends it twice in a row.
void TestDispatchService::burstEndsAtARowTheErpKeepsPending()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 5;
    f.app.context.InFlight = 1; // one send after the other
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 3; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("1380000000%1").arg(i), QStringLiteral("甲%1").arg(i), i);
    QVERIFY(f.erp.exec(QStringLiteral("KEL_A"), QStringLiteral("create trigger stays_pending after update of billstate "
                                                               "on oa_sms when new.smsid = 1 begin update oa_sms set "
                                                               "billstate = 0 where smsid = 1; end")));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    SuccessTicks successes(f);
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) >= 3; }));
    f.switchOffAndWait();

    const QStringList sent = sentContents(f);
    QCOMPARE(sent, QStringList(sent.size(), QStringLiteral("甲1")));
    const QList<std::int64_t> ticks = successes.ticks();
    for (qsizetype i = 1; i < ticks.size(); ++i)
        QVERIFY2(ticks[i] - ticks[i - 1] >= 2000, qPrintable(QString::number(ticks[i] - ticks[i - 1])));
}

// [Dispatch] MaxRate=20: a burst of 100 messages takes 100 slots of about 50 ms, and no second of
// the clock, both its ends counted, holds more than 20 sends.
void TestDispatchService::maxRateSpacesTheSends()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 1000;
    f.app.context.InFlight = 1; // one send after the other
    f.app.context.MaxRate = 20;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 100; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000%1").arg(i, 3, 10, QLatin1Char('0')),
                      QStringLiteral("第%1条").arg(i), i);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    // The clock stands still between a send's slot and its journal row (nothing pauses there), so
    // the row's tick is the slot's.
    SuccessTicks successes(f);
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 100; }));
    f.switchOffAndWait();

    QCOMPARE(f.sendRequests(), 100);
    const QList<std::int64_t> ticks = successes.ticks();
    for (qsizetype i = 0; i + 20 < ticks.size(); ++i)
        QVERIFY2(ticks[i + 20] - ticks[i] > 1000, qPrintable(QStringLiteral("sends %1 to %2").arg(i).arg(i + 20)));
    QVERIFY2(ticks.last() - ticks.first() >= 99 * 50, qPrintable(QString::number(ticks.last() - ticks.first())));
}

void TestDispatchService::lostAndBackAreLoggedOnce_data()
{
    QTest::addColumn<bool>("gateway"); // else the ERP goes
    QTest::addColumn<QString>("lost"); // the error-log line when it goes
    QTest::addColumn<QString>("back");
    QTest::newRow("ERP") << false << QStringLiteral("[Erp_Connection] [0_1_-1] 无法连接账套 甲（sysinfoid 1）：")
                         << QStringLiteral("[Erp_Connection] [0_1_-1] 账套 甲（sysinfoid 1）已恢复连接");
    QTest::newRow("gateway") << true << QStringLiteral("[Gateway] [0_-1_-1] 无法连接短信网关：短信网关无应答：")
                             << QStringLiteral("[Gateway] [0_-1_-1] 短信网关已恢复连接");
}

// What cannot be reached is logged with the driver's or libcurl's words when it goes and once
// more when it is back, not at every polling step; meanwhile the status line says so.
void TestDispatchService::lostAndBackAreLoggedOnce()
{
    QFETCH(bool, gateway);
    QFETCH(QString, lost);
    QFETCH(QString, back);
    ServiceFixture f;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    f.switchOn();
    QVERIFY(f.ui->waitForRows(1));

    const quint16 port = gateway ? f.gateway.port() : f.erp.port();
    if (gateway) {
        f.gateway.stop();
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("网关断了也要发"), 1);
        // Two failed sends, a minute mark apart.
        QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Failure) >= 2; }, 60000));
    } else {
        f.erp.stop();
        QVERIFY(f.ui->waitFor(
            [](const RecordingUi& ui) { return ui.remarks().count(QStringLiteral("读取数据错误")) >= 3; }));
    }
    QCOMPARE(f.app.errorLogText().count(lost), 1);
    QVERIFY2(serviceStatusLine(f.app.context)
                 .endsWith(QStringLiteral(" 无法连接：") +
                           (gateway ? QStringLiteral("短信网关") : QStringLiteral("账套 甲（sysinfoid 1）"))),
             qPrintable(serviceStatusLine(f.app.context)));

    // Back on its port (taken by another process meanwhile, only rarely: then nothing to see).
    if (!(gateway ? f.gateway.start(port) : f.erp.start(port)))
        QSKIP("the stand-in's port was taken meanwhile");
    if (!gateway)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000001"), QStringLiteral("数据库回来了"), 1);
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 1; }, 90000));
    f.switchOffAndWait();
    const QString log = f.app.errorLogText();
    QCOMPARE(log.count(lost), 1);
    QCOMPARE(log.count(back), 1);
    QVERIFY(log.indexOf(lost) < log.indexOf(back));
    QVERIFY(f.app.context.Outages.lostNow().isEmpty());
}

namespace {

// The rows journaled as sent, in the order of their journal rows.
QStringList journaledSends(const ServiceFixture& f)
{
    QStringList contents;
    for (const JournalRow& row : f.ui->rows()) {
        if (row.kind == JournalKind::Success)
            contents << row.content;
    }
    return contents;
}

QList<int> writtenBackIds(const ServiceFixture& f, const QString& database)
{
    QList<int> ids;
    for (const auto& call : f.erp.procedureCalls(database))
        ids << call.value(QStringLiteral("@iTbid")).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<int> oneTo(int last)
{
    QList<int> ids;
    for (int i = 1; i <= last; ++i)
        ids << i;
    return ids;
}

} // namespace

// InFlight=4 against a gateway that answers later requests first: every message goes out once and
// is written back once, each answer gets its journal row as it comes, and the requests of a visit
// share four connections.
void TestDispatchService::sendsInFlightAnsweredInAnyOrder()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 100;
    f.app.context.InFlight = 4;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    f.addAccountSet(2, QStringLiteral("乙"), QStringLiteral("KEL_B"), false);
    QStringList expected;
    for (int i = 1; i <= 12; ++i) {
        const QString mobile = QStringLiteral("13800000%1").arg(i, 3, 10, QLatin1Char('0'));
        f.erp.enqueue(QStringLiteral("KEL_A"), mobile, QStringLiteral("甲%1").arg(i), i);
        // Of each four, the first waits longest for its answer.
        f.gateway.setAnswerForMobile(mobile,
                                     standin::ScriptedAnswer::send(QStringLiteral("0"), 100000, {QStringLiteral("0")})
                                         .withDelay(std::chrono::milliseconds(40 * ((12 - i) % 4))));
        expected << QStringLiteral("甲%1").arg(i);
    }
    for (int i = 1; i <= 3; ++i) {
        f.erp.enqueue(QStringLiteral("KEL_B"), QStringLiteral("1390000000%1").arg(i), QStringLiteral("乙%1").arg(i), i);
        expected << QStringLiteral("乙%1").arg(i);
    }
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 15; }));
    f.switchOffAndWait();

    QCOMPARE(f.sendRequests(), 15);
    QStringList sent = sentContents(f);
    QStringList journaled = journaledSends(f);
    const QStringList firstVisit = journaled.mid(0, 12);
    QVERIFY2(!std::is_sorted(firstVisit.begin(), firstVisit.end(),
                             [](const QString& a, const QString& b) { return a.mid(1).toInt() < b.mid(1).toInt(); }),
             qPrintable(firstVisit.join(u' ')));
    std::sort(sent.begin(), sent.end());
    std::sort(journaled.begin(), journaled.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sent, expected);
    QCOMPARE(journaled, expected);
    QCOMPARE(writtenBackIds(f, QStringLiteral("KEL_A")), oneTo(12));
    QCOMPARE(writtenBackIds(f, QStringLiteral("KEL_B")), oneTo(3));
    QSet<int> connections;
    for (const auto& request : f.gateway.requests()) {
        if (QJsonDocument::fromJson(request.body)
                .object()
                .value(QStringLiteral("mobile"))
                .toString()
                .startsWith(QLatin1String("138")))
            connections.insert(request.connection);
    }
    QVERIFY2(connections.size() <= 4, qPrintable(QString::number(connections.size())));
    for (const QString& db : {QStringLiteral("KEL_A"), QStringLiteral("KEL_B")}) {
        for (const auto& row : f.erp.queue(db))
            QCOMPARE(row.billstate, 1);
    }
    QVERIFY(ledgerEntries(f).isEmpty());
}

// A failed send among four in flight: no request starts after it, the other three are answered,
// journaled and written back, and polling pauses until the minute mark; the failed row and the
// rest go out after it, each once more at most.
void TestDispatchService::gatewayFailureWithSendsInFlight()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 100;
    f.app.context.InFlight = 4;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 8; ++i) {
        const QString mobile = QStringLiteral("1380000000%1").arg(i);
        f.erp.enqueue(QStringLiteral("KEL_A"), mobile, QStringLiteral("甲%1").arg(i), i);
        f.gateway.setAnswerForMobile(mobile,
                                     standin::ScriptedAnswer::send(QStringLiteral("0"), 100000, {QStringLiteral("0")})
                                         .withDelay(std::chrono::milliseconds(150)));
    }
    // The second fails the first time, and its answer comes first.
    const QString failing = QStringLiteral("13800000002");
    f.gateway.setAnswerForMobile(
        failing, standin::ScriptedAnswer::status(QStringLiteral("5")).withDelay(std::chrono::milliseconds(50)));
    std::atomic<int> failingSent{0};
    f.gateway.setRequestObserver([&](const standin::RecordedRequest& request) {
        if (QJsonDocument::fromJson(request.body).object().value(QStringLiteral("mobile")).toString() == failing &&
            ++failingSent == 2)
            f.gateway.setAnswerForMobile(
                failing, standin::ScriptedAnswer::send(QStringLiteral("0"), 100000, {QStringLiteral("0")}));
    });
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    std::mutex mutex;
    QList<std::pair<JournalRow, std::int64_t>> rows;
    f.ui->setJournalHook([&](const JournalRow& row) {
        std::lock_guard lock(mutex);
        rows.append({row, f.clock.tickMs()});
    });
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 8; }));
    f.switchOffAndWait();
    f.gateway.setRequestObserver({});

    std::lock_guard lock(mutex);
    QStringList beforeThePause;
    std::int64_t started = 0;
    std::int64_t failedAt = -1;
    std::int64_t nextSendAt = -1;
    for (const auto& [row, tick] : std::as_const(rows)) {
        if (row.kind == JournalKind::Started)
            started = tick;
        if (row.kind == JournalKind::Failure)
            failedAt = tick;
        if (row.kind != JournalKind::Success && row.kind != JournalKind::Failure)
            continue;
        if (beforeThePause.size() < 4)
            beforeThePause << row.content;
        else if (nextSendAt < 0)
            nextSendAt = tick;
    }
    QVERIFY(failedAt >= 0);
    const QStringList sent = sentContents(f);
    QCOMPARE(sent.size(), 9); // the failed one went out again
    QStringList firstFour = sent.mid(0, 4);
    std::sort(firstFour.begin(), firstFour.end());
    std::sort(beforeThePause.begin(), beforeThePause.end());
    QCOMPARE(firstFour,
             (QStringList{QStringLiteral("甲1"), QStringLiteral("甲2"), QStringLiteral("甲3"), QStringLiteral("甲4")}));
    QCOMPARE(beforeThePause, firstFour);
    QVERIFY2(nextSendAt - started >= 60000, qPrintable(QString::number(nextSendAt - started)));
    QCOMPARE(writtenBackIds(f, QStringLiteral("KEL_A")), oneTo(8));
    QVERIFY(ledgerEntries(f).isEmpty());
}

// A stop while four requests wait for their answers: they are answered, journaled and written
// back, nothing more starts, and the stop is acknowledged.
void TestDispatchService::stopWithSendsInFlight()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 100;
    f.app.context.InFlight = 4;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 20; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("138000000%1").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("甲%1").arg(i), i);
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    f.gateway.holdSends(true);
    f.switchOn();
    QTRY_COMPARE_WITH_TIMEOUT(f.sendRequests(), 4, 20000);
    f.service->SwitchService(false);
    QTRY_VERIFY_WITH_TIMEOUT(f.app.context.WorkerStop != kWorkerRuns, 20000);
    f.gateway.holdSends(false);
    QVERIFY(f.ui->waitFor([](const RecordingUi& ui) { return hasRemark(ui, QStringLiteral("停止服务！")); }));
    f.service->waitForSwitches();

    QCOMPARE(f.app.context.WorkerStop.load(), kWorkerStopped);
    QCOMPARE(f.sendRequests(), 4);
    QCOMPARE(f.rowsOfKind(JournalKind::Success), 4);
    QCOMPARE(writtenBackIds(f, QStringLiteral("KEL_A")), oneTo(4));
    int pending = 0;
    for (const auto& row : f.erp.queue(QStringLiteral("KEL_A")))
        pending += row.billstate == 0 ? 1 : 0;
    QCOMPARE(pending, 16);
    QVERIFY(ledgerEntries(f).isEmpty());
}

// MaxRate=5 with sixteen in flight: no second of the clock, both ends counted, sees more than five
// requests start, however many may wait for their answers.
void TestDispatchService::maxRateHoldsOverSendsInFlight()
{
    // Twice as fast as real time: a slot is 100 ms of real time, ample for a request to arrive
    // before the clock moves on to the next.
    ServiceFixture f(2);
    f.app.context.RowsPerVisit = 1000;
    f.app.context.InFlight = 16;
    f.app.context.MaxRate = 5;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 25; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("13800000%1").arg(i, 3, 10, QLatin1Char('0')),
                      QStringLiteral("第%1条").arg(i), i);
    f.gateway.setAnswerForEverySend(standin::ScriptedAnswer::send(QStringLiteral("0"), 100000, {QStringLiteral("0")})
                                        .withDelay(std::chrono::milliseconds(300)));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();

    std::mutex mutex;
    QList<std::int64_t> arrivals;
    f.gateway.setRequestObserver([&](const standin::RecordedRequest& request) {
        if (QJsonDocument::fromJson(request.body).object().value(QStringLiteral("action")).toString() !=
            QLatin1String("send"))
            return;
        std::lock_guard lock(mutex);
        arrivals << f.clock.tickMs();
    });
    f.switchOn();
    QVERIFY(f.ui->waitFor([&](const RecordingUi&) { return f.rowsOfKind(JournalKind::Success) == 25; }));
    f.switchOffAndWait();
    f.gateway.setRequestObserver({});

    std::lock_guard lock(mutex);
    QCOMPARE(arrivals.size(), 25);
    for (qsizetype i = 0; i + 5 < arrivals.size(); ++i)
        QVERIFY2(arrivals[i + 5] - arrivals[i] > 1000,
                 qPrintable(
                     QStringLiteral("requests %1 to %2: %3 ms").arg(i).arg(i + 5).arg(arrivals[i + 5] - arrivals[i])));
}

// The write-backs of a burst go in batches, one transaction each: a call that fails rolls its whole
// batch back, the batch's messages stay in the ledger and are written back one by one at the next
// visit, and none is sent twice.
void TestDispatchService::failingCallFailsTheWholeBatchOfWriteBacks()
{
    ServiceFixture f;
    f.app.context.RowsPerVisit = 100;
    f.app.context.InFlight = 4;
    f.addAccountSet(1, QStringLiteral("甲"), QStringLiteral("KEL_A"), true);
    for (int i = 1; i <= 8; ++i)
        f.erp.enqueue(QStringLiteral("KEL_A"), QStringLiteral("1380000000%1").arg(i), QStringLiteral("甲%1").arg(i), i);
    QVERIFY(f.erp.exec(QStringLiteral("KEL_A"), QStringLiteral("create trigger refuse_three before update of billstate "
                                                               "on oa_sms when new.smsid = 3 begin select "
                                                               "raise(abort, 'row 3 refused'); end")));
    f.storeGatewaySettings();
    f.logIn();
    f.createService();
    f.switchOn();
    QTRY_VERIFY_WITH_TIMEOUT(f.app.errorLogText().contains(QStringLiteral("一并回写失败")), 20000);
    QVERIFY(f.app.errorLogText().contains(QStringLiteral("row 3 refused")));
    QVERIFY(f.erp.exec(QStringLiteral("KEL_A"), QStringLiteral("drop trigger refuse_three")));
    const auto allWrittenBack = [&] {
        for (const auto& row : f.erp.queue(QStringLiteral("KEL_A"))) {
            if (row.billstate != 1)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allWrittenBack(), 30000);
    f.switchOffAndWait();

    QCOMPARE(f.sendRequests(), 8);
    QCOMPARE(f.rowsOfKind(JournalKind::Success), 8);
    QVERIFY(hasRemark(*f.ui, QStringLiteral("此前已发送，现已补回写ERP")));
    QVERIFY(ledgerEntries(f).isEmpty());
}

QTEST_GUILESS_MAIN(TestDispatchService)
#include "tst_dispatchservice.moc"
