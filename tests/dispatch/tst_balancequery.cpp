#include "gatewaystandin.h"
#include "loopbackport.h"

#include "app/appcontext.h"
#include "dispatch/balancequery.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/serviceui.h"
#include "dispatch/statustexts.h"

#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

const QString kConfigure = QStringLiteral("请配置短信网关！");
// Expected after a failed query too: query() compares it for all of its rows, and only the status
// text tells the outcomes apart.
const QString kDone = QStringLiteral("查询成功！请在底部状态栏中查看【剩余条数】！");

// Keeps the status-bar refreshes and the notices in one sequence, to show their order.
class SequenceUi final : public muhe::ServiceUi {
public:
    explicit SequenceUi(const muhe::AppContext& context)
        : m_context(context)
    {}

    // A balance query is expected to journal nothing; a "row:" entry would break the exact list
    // comparisons below.
    void journalEvent(muhe::JournalKind, const QString& number, const QString&, const QString&) override
    {
        events.append(QStringLiteral("row:") + number);
    }
    // The text is built from the context at the moment of the call, so the query must have stored
    // its outcome before it refreshes the status bar.
    void showAccountAndState() override { events.append(QStringLiteral("panel:") + muhe::statePanelText(m_context)); }
    void showStateAndMarks(const QString&) override { events.append(QStringLiteral("marks")); }
    void showWaitLoading(const QString&) override { events.append(QStringLiteral("wait")); }
    void hideWaitLoading() override { events.append(QStringLiteral("unwait")); }
    void showNotice(const QString& text) override { events.append(QStringLiteral("notice:") + text); }

    QStringList events;

private:
    // A reference, not a copy: the context must outlive this object, which decides the order of
    // resets in init().
    const muhe::AppContext& m_context;
};

} // namespace

class BalanceQueryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void incompleteSettings_data();
    void incompleteSettings();
    void query_data();
    void query();

private:
    muhe::test::LoopbackPort m_refused{muhe::test::LoopbackPort::Kind::Refusing};
    std::unique_ptr<muhe::standin::GatewayStandin> m_gateway;
    std::unique_ptr<muhe::AppContext> m_context;
    std::unique_ptr<SequenceUi> m_ui;
    std::unique_ptr<muhe::GatewayClient> m_client;
};

void BalanceQueryTest::initTestCase()
{
    QVERIFY(m_refused.isValid());
    m_gateway = std::make_unique<muhe::standin::GatewayStandin>(muhe::standin::GatewayAccount{
        QStringLiteral("acct01"), QStringLiteral("secret"), QStringLiteral("1069"), 100000});
    QString error;
    QVERIFY2(m_gateway->start(0, &error), qPrintable(error));
}

// Qt Test calls this before every data row, so changes a row makes to the settings don't reach the
// next one.
void BalanceQueryTest::init()
{
    // The client is built on the context and the recorder, and the recorder refers to the context.
    // Both go before the context is replaced, or they would be left with dangling references.
    m_client.reset();
    m_ui.reset();
    m_context = std::make_unique<muhe::AppContext>();
    m_context->GatewayUrl = m_gateway->url();
    m_context->GwAccount = QStringLiteral("acct01");
    m_context->GwPassword = QStringLiteral("secret");
    m_context->GwAccessCode = QStringLiteral("1069");
    m_context->GwSignature = QStringLiteral("【沐禾】");
    // A marker, not a real state: if it is still there afterwards, the query never wrote the
    // status text.
    m_context->GwStateText = QStringLiteral("before");
    m_context->BalanceText = QStringLiteral("before");
    m_ui = std::make_unique<SequenceUi>(*m_context);
    m_client = std::make_unique<muhe::GatewayClient>(*m_context, *m_ui, nullptr);
    m_gateway->clearRequests();
}

void BalanceQueryTest::incompleteSettings_data()
{
    QTest::addColumn<int>("emptied");
    QTest::newRow("account") << 0;
    QTest::newRow("password") << 1;
    QTest::newRow("access code") << 2;
    QTest::newRow("signature") << 3;
}

void BalanceQueryTest::incompleteSettings()
{
    QFETCH(int, emptied);
    // The order matches the numbers in the data table: "access code" has emptied = 2, which clears
    // GwAccessCode and leaves the other three filled in.
    muhe::Shared<QString>* settings[] = {&m_context->GwAccount, &m_context->GwPassword, &m_context->GwAccessCode,
                                         &m_context->GwSignature};
    *settings[emptied] = QString();

    muhe::queryBalance(*m_context, *m_client, *m_ui);

    // The notice is the only event, so the query gave up before showing the wait overlay or
    // refreshing the status bar.
    QCOMPARE(m_ui->events, QStringList{QStringLiteral("notice:") + kConfigure});
    QVERIFY(m_gateway->requests().isEmpty());
    QCOMPARE(m_context->GwStateText.get(), QStringLiteral("before"));
}

void BalanceQueryTest::query_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("serviceState");

    // The balance is compared as text, here with fifteen significant digits, so a change of number
    // formatting fails this row as well.
    QTest::newRow("balance 100000") << QStringLiteral("secret") << true
                                    << QStringLiteral("状态：(发送中)剩余(2222.22222222222)条")
                                    << muhe::kServicePolling;
    QTest::newRow("wrong password") << QStringLiteral("wrong") << true
                                    << QStringLiteral("状态：(账号密码错误)剩余(未知)条")
                                    << muhe::kServiceGatewayFailed;
    QTest::newRow("unreachable") << QStringLiteral("secret") << false << QStringLiteral("状态：(异常)剩余(未知)条")
                                 << muhe::kServiceGatewayFailed;
}

void BalanceQueryTest::query()
{
    QFETCH(QString, password);
    QFETCH(bool, reachable);
    QFETCH(QString, panel);
    QFETCH(int, serviceState);
    m_context->GwPassword = password;
    // Only the address changes, to a port that refuses connections; account and password stay
    // valid, so the failure comes from the connection alone.
    if (!reachable)
        m_context->GatewayUrl = m_refused.baseUrl() + QStringLiteral("/smsv2");

    muhe::queryBalance(*m_context, *m_client, *m_ui);

    // The call runs behind the overlay; the status bar shows the outcome before the notice
    // appears, whatever the outcome.
    QCOMPARE(m_ui->events, (QStringList{QStringLiteral("wait"), QStringLiteral("panel:") + panel,
                                        QStringLiteral("unwait"), QStringLiteral("notice:") + kDone}));
    QCOMPARE(m_context->ServiceState.load(), serviceState);
    const auto requests = m_gateway->requests();
    // A wrong password still costs exactly one request, since it is the gateway that rejects it.
    // An unreachable gateway leaves the list empty, hence the check before first() below.
    QCOMPARE(requests.size(), reachable ? 1 : 0);
    if (reachable) {
        const QJsonObject body = QJsonDocument::fromJson(requests.first().body).object();
        QCOMPARE(body.value(QLatin1String("action")).toString(), QStringLiteral("balance"));
    }
}

QTEST_GUILESS_MAIN(BalanceQueryTest)
#include "tst_balancequery.moc"
