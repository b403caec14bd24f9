// SQL Servers as users have them: reached without a port on 1433, named as a Windows ERP names
// them (".", "(local)", the server's own machine name, aliases), answering in the language of
// their logins, with named instances behind SQL Server Browser.

#include "appfixture.h"
#include "data/config/localconfig.h"
#include "data/connections/connectionregistry.h"
#include "data/erp/accountdiscovery.h"
#include "data/erp/erplogintest.h"
#include "erpstandin.h"
#include "ownloopbackaddress.h"
#include "sqlbrowserresponder.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::SqlBrowserResponder;
using muhe::test::startOnOwnLoopbackAddress;

namespace {

const QString kUser = QStringLiteral("sa");
const QString kPassword = QStringLiteral("Real#1");
const QString kSystemDb = QStringLiteral("KEL92_System");
const QString kAccountDb = QStringLiteral("KEL92_A");

// A stand-in with the system database and one account set's database, its queue holding a row.
std::unique_ptr<standin::ErpStandin> seededStandin(const QString& dataDir)
{
    auto erp = std::make_unique<standin::ErpStandin>(dataDir);
    erp->addLogin(kUser, kPassword);
    erp->createSystemDatabase(kSystemDb);
    erp->createAccountDatabase(kAccountDb, false);
    erp->enqueue(kAccountDb, QStringLiteral("13800000000"), QStringLiteral("您好"));
    return erp;
}

void addAccountSet(standin::ErpStandin& erp, const QString& srvname)
{
    QVERIFY(erp.exec(kSystemDb, QStringLiteral("delete from xt_sysinfo")));
    standin::AccountSetRow row;
    row.sysinfoid = 1;
    row.accountname = QStringLiteral("总公司");
    row.srvname = srvname;
    row.databasename = kAccountDb;
    row.srvuser = kUser;
    row.srvpwd = kPassword;
    QVERIFY(erp.addAccountSet(kSystemDb, row));
}

// Discovers the account set of `server` and reads its queue through its definition: empty when
// that works, else what went wrong.
QString readQueueOfAccountSet(AppFixture& app, const QString& server)
{
    const AccountDiscovery found = discoverAccountSets(ErpLogin{server, kSystemDb, kUser, kPassword}, app.context);
    if (found.failure)
        return *found.failure;
    if (found.sets.ids != QVector<int>{1})
        return QStringLiteral("account sets %1").arg(found.sets.ids.size());
    ConnectionRegistry registry(app.context);
    registry.registerDefinitions(found);
    QString outcome;
    try {
        PooledConnection connection = registry.connect(accountDefinitionName(app.context, 1));
        QSqlQuery query(connection.database());
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("select count(*) from oa_sms")) || !query.next() || query.value(0).toInt() != 1)
            outcome = QStringLiteral("the queue could not be read");
    } catch (const std::exception& error) {
        outcome = QString::fromUtf8(error.what());
    }
    registry.closeThreadConnections();
    return outcome;
}

} // namespace

class TestRealServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loginAndAccountSetWithoutAPort();
    void namesOfThisMachineMeanTheSystemServer_data();
    void namesOfThisMachineMeanTheSystemServer();
    void aliases();
    void refusedLogins_data();
    void refusedLogins();
    void namedInstances_data();
    void namedInstances();
    void emptyLoginName();

private:
    QTemporaryDir m_ownAddressData;
    QTemporaryDir m_plainData;
    QString m_ownAddress;
    std::unique_ptr<standin::ErpStandin> m_onPort1433; // on m_ownAddress:1433
    std::unique_ptr<standin::ErpStandin> m_plain;      // on 127.0.0.1 and a free port
};

void TestRealServers::initTestCase()
{
    m_onPort1433 = seededStandin(m_ownAddressData.path());
    m_ownAddress = startOnOwnLoopbackAddress([this](const QString& address) {
        QString error;
        return m_onPort1433->start(1433, &error, address);
    });
    QVERIFY(!m_ownAddress.isEmpty());
    m_plain = seededStandin(m_plainData.path());
    QVERIFY(m_plain->start());
}

// FreeTDS's driver has no port for a server written without one: the programs give it 1433.
// The login also asks for no session language and names the program.
void TestRealServers::loginAndAccountSetWithoutAPort()
{
    addAccountSet(*m_onPort1433, m_ownAddress);
    QCOMPARE(testErpLogin(ErpLogin{m_ownAddress, kSystemDb, kUser, kPassword}, 5), QString());
    const standin::ErpStandin::LoginSeen login = m_onPort1433->lastLogin();
    QCOMPARE(login.language, QString());
    QCOMPARE(login.appName, QCoreApplication::applicationName());

    AppFixture app;
    QCOMPARE(readQueueOfAccountSet(app, m_ownAddress), QString());
}

void TestRealServers::namesOfThisMachineMeanTheSystemServer_data()
{
    QTest::addColumn<QString>("srvname");
    QTest::newRow(".") << QStringLiteral(".");
    QTest::newRow("(local)") << QStringLiteral("(local)");
    QTest::newRow("localhost") << QStringLiteral("LocalHost");
    QTest::newRow("the server's machine name") << QStringLiteral("erpsrv");
}

// On Windows these names reach the SQL Server of the ERP's machine by shared memory; here they
// mean the server of the system database, as the login reached it (here 127.0.0.1 and a port
// that is not 1433).
void TestRealServers::namesOfThisMachineMeanTheSystemServer()
{
    QFETCH(QString, srvname);
    m_plain->setMachineName(QStringLiteral("ERPSRV"));
    addAccountSet(*m_plain, srvname);
    AppFixture app;
    QCOMPARE(readQueueOfAccountSet(app, m_plain->serverName()), QString());
}

// [ServerAliases] names servers that do not resolve here, in the login and in srvname.
void TestRealServers::aliases()
{
    AppFixture app;
    app.writeFile(QStringLiteral("config.ini"), QStringLiteral("[ServerAliases]\r\nERPSRV=%1\r\nERPSRV\\SQL2008=%2\r\n")
                                                    .arg(m_ownAddress, m_plain->serverName())
                                                    .toUtf8());
    applyServerAliases(app.context);
    QCOMPARE(app.context.ServerAliases.size(), 2);

    addAccountSet(*m_onPort1433, QStringLiteral("erpsrv\\sql2008"));
    // The account set is on the other stand-in, the one the second alias names.
    addAccountSet(*m_plain, QStringLiteral("unused"));
    QCOMPARE(testErpLogin(ErpLogin{QStringLiteral("ERPSRV"), kSystemDb, kUser, kPassword}, 5, {}, {},
                          app.context.ServerAliases),
             QString());
    QCOMPARE(readQueueOfAccountSet(app, QStringLiteral("ERPSRV")), QString());
}

void TestRealServers::refusedLogins_data()
{
    QTest::addColumn<standin::MessageLanguage>("serverLanguage");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected"); // the dialog's message, or its beginning when it ends with "："
    QTest::addColumn<QString>("serverWords");
    const auto chinese = standin::MessageLanguage::Chinese;
    const auto english = standin::MessageLanguage::English;
    const QString wrong = QStringLiteral("数据库登陆密码错误，请重新输入！");
    const QString detail = QStringLiteral("连接数据库失败！详细信息：");
    // Error 18456 is a wrong password (or login name) in any language.
    QTest::newRow("18456 in Chinese") << chinese << kSystemDb << QStringLiteral("nope") << wrong << QString();
    QTest::newRow("18456 in English") << english << kSystemDb << QStringLiteral("nope") << wrong << QString();
    // Error 4060: the database is missing. Its Chinese words hold 登录失败 too, yet the password
    // was right: the server's words are shown.
    QTest::newRow("4060 in Chinese") << chinese << QStringLiteral("KEL93_System") << kPassword << detail
                                     << QStringLiteral("无法打开登录所请求的数据库 \"KEL93_System\"。登录失败。");
    QTest::newRow("4060 in English")
        << english << QStringLiteral("KEL93_System") << kPassword << detail
        << QStringLiteral("Cannot open database \"KEL93_System\" requested by the login. The login failed.");
}

void TestRealServers::refusedLogins()
{
    QFETCH(standin::MessageLanguage, serverLanguage);
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QFETCH(QString, serverWords);
    m_plain->setServerLanguage(serverLanguage);
    LoginRefusal refusal = LoginRefusal::None;
    const QString message =
        testErpLogin(ErpLogin{m_plain->serverName(), database, kUser, password}, 5, {}, {}, {}, &refusal);
    m_plain->setServerLanguage(standin::MessageLanguage::Chinese);
    if (serverWords.isEmpty()) {
        QCOMPARE(message, expected);
        QCOMPARE(refusal, LoginRefusal::WrongLogin);
    } else {
        QVERIFY2(message.startsWith(expected) && message.contains(serverWords), qPrintable(message));
        QCOMPARE(refusal, LoginRefusal::DatabaseMissing);
    }
}

void TestRealServers::namedInstances_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<bool>("browserRuns");
    QTest::addColumn<bool>("browserSilent");
    QTest::addColumn<QString>("expected"); // empty: the login works; else words of the message
    QTest::newRow("the Browser tells the port") << QStringLiteral("SQL2008") << true << false << QString();
    QTest::newRow("the Browser does not answer")
        << QStringLiteral("SQL2008") << true << true
        << QStringLiteral("SQL Server Browser（UDP 1434）在登录时限内没有回答");
    // The Browser keeps silent about an instance it does not know.
    QTest::newRow("an instance the Browser does not know")
        << QStringLiteral("OTHER") << true << false << QStringLiteral("没有回答实例 OTHER 的端口");
    QTest::newRow("no Browser runs there")
        << QStringLiteral("SQL2008") << false << false << QStringLiteral("没有运行 SQL Server Browser");
}

// host\instance: the port comes from SQL Server Browser on UDP 1434, asked within the login's
// time (FreeTDS alone would wait 16 s), and the message says when the Browser was the trouble.
void TestRealServers::namedInstances()
{
    QFETCH(QString, instance);
    QFETCH(bool, browserRuns);
    QFETCH(bool, browserSilent);
    QFETCH(QString, expected);
    // The Browser needs port 1434 of an address of its own; the server listens there too.
    QTemporaryDir data;
    std::unique_ptr<SqlBrowserResponder> browser;
    auto erp = seededStandin(data.path());
    const QString address = startOnOwnLoopbackAddress([&](const QString& candidate) {
        browser = std::make_unique<SqlBrowserResponder>(candidate);
        QString error;
        return browser->isListening() && erp->start(0, &error, candidate);
    });
    QVERIFY(!address.isEmpty());
    browser->addInstance(QStringLiteral("SQL2008"), erp->port());
    browser->setSilent(browserSilent);
    if (!browserRuns)
        browser.reset();

    const QString message =
        testErpLogin(ErpLogin{address + QLatin1Char('\\') + instance, kSystemDb, kUser, kPassword}, 1);
    if (expected.isEmpty())
        QCOMPARE(message, QString());
    else
        QVERIFY2(message.startsWith(QStringLiteral("连接数据库失败！详细信息：")) && message.contains(expected),
                 qPrintable(message));
    QVERIFY(!browser || !browser->requests().isEmpty());
}

// Without a login name FreeTDS tries Kerberos and says no more than that the connection failed.
void TestRealServers::emptyLoginName()
{
    const QString message = testErpLogin(ErpLogin{m_plain->serverName(), kSystemDb, QString(), kPassword}, 5);
    QVERIFY2(message.startsWith(QStringLiteral("连接数据库失败！详细信息：未填写登录名")), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestRealServers)
#include "tst_realservers.moc"
