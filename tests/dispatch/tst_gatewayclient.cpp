#include "fakerecorder.h"
#include "gatewaystandin.h"
#include "loopbackport.h"
#include "recordingui.h"

#include "app/appcontext.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/statustexts.h"
#include "http/httptransfer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using muhe::GatewayAction;
using muhe::standin::ScriptedAnswer;

Q_DECLARE_METATYPE(muhe::GatewayAction)
Q_DECLARE_METATYPE(muhe::standin::ScriptedAnswer)

namespace {

const QString kAccount = QStringLiteral("acct01");
const QString kPassword = QStringLiteral("Pw\"/s3cret");
const QString kExtno = QStringLiteral("1069");
const QString kMobile = QStringLiteral("13800000000");
const QString kContent = QStringLiteral("测试");
constexpr int kSmsId = 42;

const QString kBefore = QStringLiteral("before");
const QString kUnknown = QStringLiteral("未知");
const QString kAnomaly = QStringLiteral("异常");
const QString kSending = QStringLiteral("发送中");

// The blocks libcurl holds, counted through the allocator it is given before its first use.
std::atomic<long> g_curlBlocks{0};

void* countedMalloc(size_t size)
{
    void* block = std::malloc(size);
    g_curlBlocks += block ? 1 : 0;
    return block;
}
void countedFree(void* block)
{
    g_curlBlocks -= block ? 1 : 0;
    std::free(block);
}
void* countedRealloc(void* block, size_t size)
{
    void* moved = std::realloc(block, size);
    if (!block)
        g_curlBlocks += moved ? 1 : 0;
    return moved;
}
char* countedStrdup(const char* text)
{
    char* copy = strdup(text);
    g_curlBlocks += copy ? 1 : 0;
    return copy;
}
void* countedCalloc(size_t count, size_t size)
{
    void* block = std::calloc(count, size);
    g_curlBlocks += block ? 1 : 0;
    return block;
}

// Where the answer of a row comes from.
enum class Source { Healthy, Scripted, Refused };

// What one call must leave behind.
struct CallOutcome {
    std::optional<muhe::JournalKind> row = std::nullopt; // the journal row's kind; none: no row
    QString remark = QString();                          // the row's
    QString stateText = kSending;
    QString balanceText = QString();
    int serviceState = muhe::kServicePolling;
    bool writtenBack = false;
    bool logged = false; // an error-log line explains what went wrong
};

} // namespace

Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(CallOutcome)

class GatewayClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestOnTheWire_data();
    void requestOnTheWire();
    void requestBody_data();
    void requestBody();
    void callOutcome_data();
    void callOutcome();
    void addressesAndAnswersFromOutside_data();
    void addressesAndAnswersFromOutside();
    void lateAnswerIsNoAnswer_data();
    void lateAnswerIsNoAnswer();
    void overlappingCallsKeepTheirOwnOutcomes();
    void cookiesLiveForOneCall();
    void keptConnectionCarriesARun_data();
    void keptConnectionCarriesARun();
    void callsLeaveNothingOfLibcurlBehind_data();
    void callsLeaveNothingOfLibcurlBehind();
    void balanceToCount_data();
    void balanceToCount();

private:
    QString errorLogText() const;

    QTemporaryDir m_appDir;
    muhe::test::LoopbackPort m_refused{muhe::test::LoopbackPort::Kind::Refusing};
    muhe::test::LoopbackPort m_silent{muhe::test::LoopbackPort::Kind::Silent};
    std::unique_ptr<muhe::standin::GatewayStandin> m_gateway;
    std::unique_ptr<muhe::AppContext> m_context;
    std::unique_ptr<muhe::test::RecordingUi> m_ui;
    std::unique_ptr<muhe::test::FakeRecorder> m_recorder;
    std::unique_ptr<muhe::GatewayClient> m_client;
};

void GatewayClientTest::initTestCase()
{
    // Before anything in the process initialises libcurl, which then keeps these for good.
    QCOMPARE(curl_global_init_mem(CURL_GLOBAL_DEFAULT, countedMalloc, countedFree, countedRealloc, countedStrdup,
                                  countedCalloc),
             CURLE_OK);
    QVERIFY(m_appDir.isValid());
    QVERIFY(m_refused.isValid());
    QVERIFY(m_silent.isValid());
    m_gateway = std::make_unique<muhe::standin::GatewayStandin>(
        muhe::standin::GatewayAccount{kAccount, kPassword, kExtno, 100000});
    QString error;
    QVERIFY2(m_gateway->start(0, &error), qPrintable(error));
}

void GatewayClientTest::init()
{
    m_client.reset();
    m_recorder.reset();
    m_ui.reset();
    m_context = std::make_unique<muhe::AppContext>();
    m_context->AppDir = m_appDir.path();
    m_context->GatewayUrl = m_gateway->url();
    m_context->GwAccount = kAccount;
    m_context->GwPassword = kPassword;
    m_context->GwAccessCode = kExtno;
    m_context->GwSignature = QStringLiteral("【沐禾】");
    m_context->GwStateText = kBefore;
    m_context->BalanceText = kBefore;
    m_context->ServiceState = muhe::kServiceOff;
    m_ui = std::make_unique<muhe::test::RecordingUi>(*m_context);
    m_recorder = std::make_unique<muhe::test::FakeRecorder>([this] { return m_ui->rows().size(); });
    m_client = std::make_unique<muhe::GatewayClient>(*m_context, *m_ui, m_recorder.get());

    m_gateway->clearRequests();
    m_gateway->setBalance(100000);
    QDir(m_appDir.filePath(QStringLiteral("ErrorLog"))).removeRecursively();
}

void GatewayClientTest::cleanupTestCase()
{
    m_gateway->stop();
}

QString GatewayClientTest::errorLogText() const
{
    QString text;
    const QDir folder(m_appDir.filePath(QStringLiteral("ErrorLog")));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        }
    }
    return text;
}

void GatewayClientTest::requestOnTheWire_data()
{
    QTest::addColumn<GatewayAction>("action");
    QTest::addColumn<QByteArray>("body");

    // The signature is set in the context but never travels: the content goes out as stored.
    QTest::newRow("send") << GatewayAction::Send
                          << QByteArray(R"({"action":"send","account":"acct01","password":"Pw\"/s3cret",)"
                                        R"("mobile":"123","content":"\u6D4B\u8BD5","extno":"1069"})");
    QTest::newRow("balance") << GatewayAction::Balance
                             << QByteArray(R"({"action":"balance","account":"acct01","password":"Pw\"/s3cret"})");
}

void GatewayClientTest::requestOnTheWire()
{
    QFETCH(GatewayAction, action);
    QFETCH(QByteArray, body);

    if (action == GatewayAction::Send)
        m_client->CallGateway(action, QStringLiteral("123"), kContent, kSmsId);
    else
        m_client->CallGateway(action, QString(), QString(), -1);

    const auto requests = m_gateway->requests();
    QCOMPARE(requests.size(), 1);
    const auto& request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/smsv2"));
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    const std::pair<const char*, const char*> headers[] = {
        {"Accept", "application/json;"},
        {"Accept-Charset", "UTF-8"},
        {"Accept-Encoding", "UTF-8"},
        {"Accept-Language", "zh-CN"},
        {"Content-Type", "application/json;UTF-8;"},
        {"User-Agent", "MuheSmsAssistant/1.4"},
    };
    for (const auto& [name, value] : headers) {
        QCOMPARE(request.headerCount(name), 1);
        QCOMPARE(request.header(name), QByteArray(value));
    }
    QCOMPARE(request.headerCount("Expect"), 0);
    QCOMPARE(request.headerCount("Transfer-Encoding"), 0);
    QVERIFY(!request.rawHead.contains("s3cret"));

    // The stand-in read the escaped body back to the configured account, so the call succeeded.
    QCOMPARE(m_context->GwStateText.get(), kSending);
    QCOMPARE(m_context->ServiceState.load(), muhe::kServicePolling);
}

void GatewayClientTest::requestBody_data()
{
    QTest::addColumn<GatewayAction>("action");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("body");

    const QByteArray head = R"({"action":"send","account":"a","password":"p","mobile":"m","content":")";
    const QByteArray tail = R"(","extno":"e"})";

    QTest::newRow("balance leaves mobile, content and extno out")
        << GatewayAction::Balance << QStringLiteral("ignored")
        << QByteArray(R"({"action":"balance","account":"a","password":"p"})");
    QTest::newRow("empty content") << GatewayAction::Send << QString() << head + tail;
    QTest::newRow("quote and backslash escaped, slash kept")
        << GatewayAction::Send << QStringLiteral(R"(say "hi" \ a/b)") << head + R"(say \"hi\" \\ a/b)" + tail;
    QTest::newRow("short escapes") << GatewayAction::Send << QStringLiteral("\b\t\n\f\r")
                                   << head + R"(\b\t\n\f\r)" + tail;
    QTest::newRow("other controls as upper-case \\u, DEL kept")
        << GatewayAction::Send << (QString(QChar(0)) + QChar(0x1) + QChar(0x1B) + QChar(0x1F) + QChar(0x7F))
        << head + R"(\u0000\u0001\u001B\u001F)" + "\x7F" + tail;
    QTest::newRow("non-ASCII, outside the BMP as a surrogate pair")
        << GatewayAction::Send << QStringLiteral("é【】😀") << head + R"(\u00E9\u3010\u3011\uD83D\uDE00)" + tail;
}

void GatewayClientTest::requestBody()
{
    QFETCH(GatewayAction, action);
    QFETCH(QString, content);
    QFETCH(QByteArray, body);

    QCOMPARE(muhe::gatewayRequestBody(action, QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("m"), content,
                                      QStringLiteral("e")),
             body);
}

void GatewayClientTest::callOutcome_data()
{
    QTest::addColumn<GatewayAction>("action");
    QTest::addColumn<Source>("source");
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<CallOutcome>("outcome");

    const auto send = GatewayAction::Send;
    const auto balance = GatewayAction::Balance;
    const auto healthy = Source::Healthy;
    const auto scripted = Source::Scripted;
    const ScriptedAnswer none;
    const auto raw = [](const char* body) {
        return ScriptedAnswer::raw(body);
    };
    // The state text of status 0, also when the list's result refuses the message.
    const QString statusZero = QStringLiteral("成功");
    // A send the gateway accepted, and the balance it told.
    const auto sent = [](const QString& balanceText) {
        return CallOutcome{.row = muhe::JournalKind::Success, .balanceText = balanceText, .writtenBack = true};
    };
    const auto balanceRead = [](const QString& balanceText) {
        return CallOutcome{.balanceText = balanceText};
    };
    // A send that failed: its row says why, the state text too, the balance is unknown.
    const auto sendFailed = [](const QString& remark, const QString& stateText, bool logged = false) {
        return CallOutcome{.row = muhe::JournalKind::Failure,
                           .remark = remark,
                           .stateText = stateText,
                           .balanceText = kUnknown,
                           .serviceState = muhe::kServiceGatewayFailed,
                           .logged = logged};
    };
    const auto balanceFailed = [](const QString& stateText, bool logged = false) {
        return CallOutcome{.stateText = stateText,
                           .balanceText = kUnknown,
                           .serviceState = muhe::kServiceGatewayFailed,
                           .logged = logged};
    };

    QTest::newRow("send accepted") << send << healthy << none << sent(QStringLiteral("2221.22222222222"));
    QTest::newRow("balance") << balance << healthy << none << balanceRead(QStringLiteral("2222.22222222222"));
    QTest::newRow("numbers for status, balance and result")
        << send << scripted << raw(R"({"status":0,"balance":45,"list":[{"mid":"1","result":0}]})")
        << sent(QStringLiteral("1"));
    QTest::newRow("status 3, send") << send << scripted << ScriptedAnswer::status(QStringLiteral("3"))
                                    << sendFailed(QStringLiteral("账号密码错误"), QStringLiteral("账号密码错误"));
    QTest::newRow("status 3, balance") << balance << scripted << ScriptedAnswer::status(QStringLiteral("3"))
                                       << balanceFailed(QStringLiteral("账号密码错误"));
    QTest::newRow("status 3 read whatever the HTTP status")
        << send << scripted << ScriptedAnswer::status(QStringLiteral("3")).withHttpStatus(500)
        << sendFailed(QStringLiteral("账号密码错误"), QStringLiteral("账号密码错误"));
    QTest::newRow("status 99 is unknown")
        << send << scripted << ScriptedAnswer::status(QStringLiteral("99")) << sendFailed(kUnknown, kUnknown);
    QTest::newRow("no status") << send << scripted << raw(R"({"balance":"100000"})") << sendFailed(kUnknown, kUnknown);
    // An empty status is no "0": the message's fate is unknown, so it must not be written back as sent.
    QTest::newRow("empty status fails") << send << scripted << ScriptedAnswer::status(QString())
                                        << sendFailed(kUnknown, kUnknown);
    // The gateway refused the number; a balance in the same answer does not make it sent.
    QTest::newRow("result 15 with a balance fails")
        << send << scripted << ScriptedAnswer::send(QStringLiteral("0"), 100000, {QStringLiteral("15")})
        << sendFailed(statusZero, QStringLiteral("成功(余额不足)"));
    QTest::newRow("result 10 without a balance")
        << send << scripted << ScriptedAnswer::send(QStringLiteral("0"), std::nullopt, {QStringLiteral("10")})
        << sendFailed(statusZero, QStringLiteral("成功(原发号码错误，即extno错误)"));
    QTest::newRow("result 0 without a balance leaves the count empty")
        << send << scripted << ScriptedAnswer::send(QStringLiteral("0"), std::nullopt, {QStringLiteral("0")})
        << sent(QString());
    QTest::newRow("list elements that are no objects are skipped")
        << send << scripted << raw(R"({"status":"0","list":["x",7,null,{"result":"0"}]})") << sent(QString());
    QTest::newRow("balance that does not convert")
        << balance << scripted << raw(R"({"status":"0","balance":"abc"})") << balanceFailed(statusZero);
    QTest::newRow("not JSON") << send << scripted << raw("<html>busy</html>") << sendFailed(kUnknown, kUnknown, true);
    QTest::newRow("JSON but no object") << send << scripted << raw(R"([{"status":"0"}])")
                                        << sendFailed(kUnknown, kUnknown, true);
    // Nested far deeper than any answer needs: read as no JSON, never down to the bottom.
    const ScriptedAnswer deep = ScriptedAnswer::raw(QByteArray(500000, '['));
    QTest::newRow("500,000 nested brackets, send") << send << scripted << deep << sendFailed(kUnknown, kUnknown, true);
    QTest::newRow("500,000 nested brackets, balance") << balance << scripted << deep << balanceFailed(kUnknown, true);
    QTest::newRow("empty body") << send << scripted << raw("") << sendFailed(kAnomaly, kAnomaly, true);
    QTest::newRow("connection dropped") << send << scripted << ScriptedAnswer::dropped()
                                        << sendFailed(kAnomaly, kAnomaly, true);
    QTest::newRow("connection refused, send")
        << send << Source::Refused << none << sendFailed(kAnomaly, kAnomaly, true);
    QTest::newRow("connection refused, balance") << balance << Source::Refused << none << balanceFailed(kAnomaly, true);
    // Nothing but the journal row changes: the three values stay as the previous call left them.
    QTest::newRow("list element without result")
        << send << scripted << raw(R"({"status":"0","balance":"100000","list":[{"mid":"1"}]})")
        << CallOutcome{.row = muhe::JournalKind::Failure,
                       .remark = kAnomaly,
                       .stateText = kBefore,
                       .balanceText = kBefore,
                       .serviceState = muhe::kServiceOff,
                       .logged = true};
    QTest::newRow("list of a balance answer is not read")
        << balance << scripted << raw(R"({"status":"0","balance":"100000","list":[{"mid":"1"}]})")
        << balanceRead(QStringLiteral("2222.22222222222"));
}

void GatewayClientTest::callOutcome()
{
    QFETCH(GatewayAction, action);
    QFETCH(Source, source);
    QFETCH(ScriptedAnswer, answer);
    QFETCH(CallOutcome, outcome);

    if (source == Source::Scripted)
        m_gateway->enqueueAnswer(answer);
    if (source == Source::Refused)
        m_context->GatewayUrl = m_refused.baseUrl() + QStringLiteral("/smsv2");

    QList<qsizetype> panelsAtRow;
    m_ui->setJournalHook([&](const muhe::JournalRow&) { panelsAtRow.append(m_ui->statePanels().size()); });

    const bool isSend = action == GatewayAction::Send;
    m_client->CallGateway(action, isSend ? kMobile : QString(), isSend ? kContent : QString(), isSend ? kSmsId : -1);

    QCOMPARE(m_gateway->requests().size(), source == Source::Refused ? 0 : 1);

    const auto rows = m_ui->rows();
    if (!outcome.row) {
        QVERIFY(rows.isEmpty());
    } else {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().kind, *outcome.row);
        QCOMPARE(rows.first().number, kMobile);
        QCOMPARE(rows.first().content, kContent);
        QCOMPARE(rows.first().remark, outcome.remark);
    }
    QCOMPARE(m_context->GwStateText.get(), outcome.stateText);
    QCOMPARE(m_context->BalanceText.get(), outcome.balanceText);
    QCOMPARE(m_context->ServiceState.load(), outcome.serviceState);

    const auto calls = m_recorder->calls();
    QCOMPARE(calls.size(), outcome.writtenBack ? 1 : 0);
    if (outcome.writtenBack) {
        QCOMPARE(calls.first().smsId, kSmsId);
        QCOMPARE(calls.first().outcome, muhe::SendOutcome::Success);
        QCOMPARE(calls.first().rowsBefore, 0); // written back before the journal row
    }

    // The status bar is refreshed once, last, with the values just published.
    QCOMPARE(m_ui->statePanels(), QStringList{muhe::statePanelText(*m_context)});
    QCOMPARE(m_ui->accountPanels().size(), 1);
    for (const qsizetype panels : panelsAtRow)
        QCOMPARE(panels, 0);

    const QString log = errorLogText();
    QCOMPARE(!log.isEmpty(), outcome.logged);
    QVERIFY(!log.contains(kPassword));
}

void GatewayClientTest::addressesAndAnswersFromOutside_data()
{
    QTest::addColumn<QString>("url"); // empty: the stand-in
    QTest::addColumn<QList<ScriptedAnswer>>("answers");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("requests");

    // An answer that would count as a success if it were read, padded to `size` bytes.
    const auto padded = [](qsizetype size) {
        QByteArray body = R"({"status":"0","balance":"100000","list":[{"result":"0"}],"pad":")";
        body += QByteArray(size - body.size() - 2, 'x') + "\"}";
        return ScriptedAnswer::raw(body);
    };
    const qsizetype mib = 1024 * 1024;

    const QString file = m_appDir.filePath(QStringLiteral("answer.json"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(R"({"status":"0","balance":"31415926","list":[{"result":"0"}]})");
    out.close();
    QTest::newRow("file address") << QStringLiteral("file://") + file << QList<ScriptedAnswer>{} << false << 0;
    QTest::newRow("redirect to ftp") << QString()
                                     << QList<ScriptedAnswer>{ScriptedAnswer::redirect(
                                            307, "ftp://127.0.0.1:" + QByteArray::number(m_silent.port()) + "/smsv2")}
                                     << false << 1;
    QTest::newRow("redirect to http is followed")
        << QString() << QList<ScriptedAnswer>{ScriptedAnswer::redirect(307, m_gateway->url().toUtf8())} << true << 2;
    QTest::newRow("answer of 2 MiB") << QString() << QList<ScriptedAnswer>{padded(2 * mib)} << false << 1;
    QTest::newRow("answer of 2 MiB without a length")
        << QString() << QList<ScriptedAnswer>{padded(2 * mib).withoutLength()} << false << 1;
    QTest::newRow("answer of exactly 1 MiB")
        << QString() << QList<ScriptedAnswer>{padded(mib).withoutLength()} << true << 1;
}

void GatewayClientTest::addressesAndAnswersFromOutside()
{
    QFETCH(QString, url);
    QFETCH(QList<ScriptedAnswer>, answers);
    QFETCH(bool, succeeds);
    QFETCH(int, requests);

    if (!url.isEmpty())
        m_context->GatewayUrl = url;
    for (const ScriptedAnswer& answer : answers)
        m_gateway->enqueueAnswer(answer);
    // Short limits, so that a wrongly followed redirect ends soon.
    m_client->setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));

    m_client->CallGateway(GatewayAction::Send, kMobile, kContent, kSmsId);

    QCOMPARE(m_gateway->requests().size(), requests);
    QVERIFY(!m_silent.contacted());
    QCOMPARE(m_ui->remarks(), QStringList{succeeds ? QString() : kAnomaly});
    QCOMPARE(m_context->GwStateText.get(), succeeds ? kSending : kAnomaly);
    QCOMPARE(m_context->ServiceState.load(), succeeds ? muhe::kServicePolling : muhe::kServiceGatewayFailed);
    QCOMPARE(m_recorder->calls().size(), succeeds ? 1 : 0);
    // The reason is logged; nothing of a local file is.
    const QString log = errorLogText();
    QCOMPARE(log.isEmpty(), succeeds);
    QVERIFY(!log.contains(QLatin1String("31415926")));
}

void GatewayClientTest::lateAnswerIsNoAnswer_data()
{
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("responseMs");
    QTest::addColumn<int>("answerAfterMs");

    // Stopping the stand-in at the end ends the wait of this one.
    QTest::newRow("silent gateway") << 500 << 300 << 10 * 60 * 1000;
    // Late for the answer's own limit, though within connect + response together.
    QTest::newRow("answer a little late") << 3000 << 1000 << 1100;
}

void GatewayClientTest::lateAnswerIsNoAnswer()
{
    QFETCH(int, connectMs);
    QFETCH(int, responseMs);
    QFETCH(int, answerAfterMs);

    const ScriptedAnswer accepted = ScriptedAnswer::send(QStringLiteral("0"), 100000, {QStringLiteral("0")});
    m_gateway->enqueueAnswer(accepted.withDelay(std::chrono::milliseconds(answerAfterMs)));
    m_client->setTimeouts(std::chrono::milliseconds(connectMs), std::chrono::milliseconds(responseMs));

    m_client->CallGateway(GatewayAction::Send, kMobile, kContent, kSmsId);

    QCOMPARE(m_gateway->requests().size(), 1);
    QCOMPARE(m_ui->remarks(), QStringList{kAnomaly});
    QCOMPARE(m_context->GwStateText.get(), kAnomaly);
    QCOMPARE(m_context->BalanceText.get(), kUnknown);
    QCOMPARE(m_context->ServiceState.load(), muhe::kServiceGatewayFailed);
    QVERIFY(m_recorder->calls().isEmpty());
}

void GatewayClientTest::overlappingCallsKeepTheirOwnOutcomes()
{
    // One number the gateway rejects, one it accepts; several threads send both at once.
    const QString rejected = QStringLiteral("13900000003");
    const QString accepted = QStringLiteral("13900000000");
    m_gateway->setAnswerForMobile(rejected, ScriptedAnswer::status(QStringLiteral("3")));

    constexpr int kThreads = 4;
    constexpr int kCallsEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const QString& mobile = t % 2 == 0 ? rejected : accepted;
            for (int i = 0; i < kCallsEach; ++i)
                m_client->CallGateway(GatewayAction::Send, mobile, mobile.right(1), t * 100 + i);
        });
    }
    for (auto& thread : threads)
        thread.join();

    const auto rows = m_ui->rows();
    QCOMPARE(rows.size(), kThreads * kCallsEach);
    for (const auto& row : rows) {
        const bool ok = row.number == accepted;
        QCOMPARE(row.kind, ok ? muhe::JournalKind::Success : muhe::JournalKind::Failure);
        QCOMPARE(row.remark, ok ? QString() : QStringLiteral("账号密码错误"));
        QCOMPARE(row.content, row.number.right(1));
    }
    const auto calls = m_recorder->calls();
    QCOMPARE(calls.size(), kThreads / 2 * kCallsEach);
    for (const auto& call : calls)
        QCOMPARE(call.smsId / 100 % 2, 1); // only the accepting threads' rows are written back
    QCOMPARE(m_gateway->balance(),
             100000 - kThreads / 2 * kCallsEach * muhe::standin::GatewayStandin::kPricePerMessage);
}

// One thread's calls share a kept libcurl handle: a cookie the gateway sets travels on within
// its call (through a redirect) but never into the next call.
void GatewayClientTest::cookiesLiveForOneCall()
{
    const QByteArray back = m_gateway->url().toUtf8();
    m_gateway->enqueueAnswer(ScriptedAnswer::redirect(307, back).withCookie("session=first"));
    m_client->CallGateway(GatewayAction::Send, kMobile, kContent, kSmsId);
    m_gateway->enqueueAnswer(
        ScriptedAnswer::send(QStringLiteral("0"), 100, {QStringLiteral("0")}).withCookie("session=second"));
    m_client->CallGateway(GatewayAction::Send, kMobile, kContent, kSmsId);
    m_client->CallGateway(GatewayAction::Send, kMobile, kContent, kSmsId);

    const auto requests = m_gateway->requests();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0).headerCount("Cookie"), 0);
    QCOMPARE(requests.at(1).header("Cookie"), QByteArray("session=first"));
    QCOMPARE(requests.at(2).headerCount("Cookie"), 0);
    QCOMPARE(requests.at(3).headerCount("Cookie"), 0);
    QCOMPARE(m_recorder->calls().size(), 3);
}

void GatewayClientTest::keptConnectionCarriesARun_data()
{
    QTest::addColumn<QList<ScriptedAnswer>>("firstAnswers"); // the gateway's answers to the first requests
    QTest::addColumn<QStringList>("received");               // the mobiles of the requests, in order
    QTest::addColumn<int>("connections");                    // connections they came on
    QTest::addColumn<QStringList>("remarks");

    const ScriptedAnswer accepted = ScriptedAnswer::send(QStringLiteral("0"), 100000, {QStringLiteral("0")});
    QTest::newRow("one connection for the run")
        << QList<ScriptedAnswer>{} << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")} << 1
        << QStringList{QString(), QString(), QString()};
    // Found closed when the next request goes out: that one goes on a fresh connection.
    QTest::newRow("closed by the gateway after an answer")
        << QList<ScriptedAnswer>{accepted.thenClosed()}
        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")} << 2
        << QStringList{QString(), QString(), QString()};
    // The second request reached the gateway, which closed without a word: not sent again, a
    // failure like any unanswered request; the third goes on a fresh connection.
    QTest::newRow("request taken, connection closed unanswered")
        << QList<ScriptedAnswer>{accepted, ScriptedAnswer::dropped()}
        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")} << 2
        << QStringList{QString(), kAnomaly, QString()};
    // A redirect that keeps the POST sends the body again, whole.
    QTest::newRow("redirect keeps the body")
        << QList<ScriptedAnswer>{ScriptedAnswer::redirect(307, QByteArray())}
        << QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")} << 1
        << QStringList{QString(), QString(), QString()};
}

// Calls on one kept connection (a visit's burst): every message goes out once.
void GatewayClientTest::keptConnectionCarriesARun()
{
    QFETCH(QList<ScriptedAnswer>, firstAnswers);
    QFETCH(QStringList, received);
    QFETCH(int, connections);
    QFETCH(QStringList, remarks);

    for (ScriptedAnswer answer : firstAnswers) {
        if (answer.httpStatus == 307)
            answer.location = m_gateway->url().toUtf8();
        m_gateway->enqueueAnswer(answer);
    }
    {
        muhe::HttpConnection connection;
        for (int i = 1; i <= 3; ++i) {
            m_client->CallGateway(GatewayAction::Send, QString::number(i), kContent, i, &connection);
            // A connection the gateway closes has been closed before the next request.
            if (i == 1 && firstAnswers.value(0).closeAfterAnswer)
                QTRY_VERIFY(!m_gateway->connectionOpen(m_gateway->requests().first().connection));
        }
    }

    QStringList mobiles;
    QSet<int> used;
    for (const auto& request : m_gateway->requests()) {
        mobiles << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("mobile")).toString();
        used.insert(request.connection);
    }
    QCOMPARE(mobiles, received);
    QCOMPARE(used.size(), connections);
    QCOMPARE(m_ui->remarks(), remarks);
    QCOMPARE(m_recorder->calls().size(), remarks.count(QString()));
}

void GatewayClientTest::callsLeaveNothingOfLibcurlBehind_data()
{
    QTest::addColumn<bool>("kept");
    QTest::newRow("a connection of its own each") << false;
    QTest::newRow("one kept connection") << true;
}

// A long run of calls costs no memory: what libcurl holds after a few calls (the handle, its
// caches) stays what it holds after many more.
void GatewayClientTest::callsLeaveNothingOfLibcurlBehind()
{
    QFETCH(bool, kept);
    muhe::HttpConnection connection;
    const auto calls = [&](int count) {
        for (int i = 0; i < count; ++i)
            m_client->CallGateway(GatewayAction::Send, kMobile, kContent, kSmsId, kept ? &connection : nullptr);
    };
    calls(3);
    const long settled = g_curlBlocks;
    calls(40);
    QCOMPARE(g_curlBlocks.load(), settled);
    QCOMPARE(m_recorder->calls().size(), 43);
}

void GatewayClientTest::balanceToCount_data()
{
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("count");

    QTest::newRow("100000") << QStringLiteral("100000") << QStringLiteral("2222.22222222222");
    QTest::newRow("45") << QStringLiteral("45") << QStringLiteral("1");
    QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("0");
    QTest::newRow("decimal point") << QStringLiteral("90.5") << QStringLiteral("2.01111111111111");
    QTest::newRow("exponent") << QStringLiteral("4.5e2") << QStringLiteral("10");
    QTest::newRow("not a number") << QStringLiteral("abc") << kUnknown;
    QTest::newRow("empty") << QString() << kUnknown;
    QTest::newRow("decimal comma") << QStringLiteral("90,5") << kUnknown;
    QTest::newRow("infinity") << QStringLiteral("inf") << kUnknown;
}

void GatewayClientTest::balanceToCount()
{
    QFETCH(QString, balance);
    QFETCH(QString, count);

    QCOMPARE(muhe::BalanceToCount(balance), count);
    // A user locale with a decimal comma and a dot for thousands changes nothing.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString withGermanLocale = muhe::BalanceToCount(balance);
    QLocale::setDefault(previous);
    QCOMPARE(withGermanLocale, count);
}

QTEST_GUILESS_MAIN(GatewayClientTest)
#include "tst_gatewayclient.moc"
