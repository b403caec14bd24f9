#include "app/dailylog.h"
#include "appfixture.h"
#include "data/accountdiscovery.h"
#include "data/connectionregistry.h"
#include "data/erplogintest.h"
#include "data/erpsendresultrecorder.h"
#include "dispatch/queueworker.h"
#include "erpstandin.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

QString serverOf(const standin::ErpStandin& erp)
{
    return QStringLiteral("127.0.0.1,%1").arg(erp.port());
}

standin::AccountSetRow accountRow(int id, const QString& name, const standin::ErpStandin& erp, const QString& db,
                                  const QString& user, const QString& password, int useflag = 0, int hideflag = 0)
{
    standin::AccountSetRow row;
    row.sysinfoid = id;
    row.accountname = name;
    row.srvname = serverOf(erp);
    row.databasename = db;
    row.srvuser = user;
    row.srvpwd = password;
    row.useflag = useflag;
    row.hideflag = hideflag;
    return row;
}

void logIn(AppContext& context, const standin::ErpStandin& erp, const QString& db, const QString& user,
           const QString& password)
{
    context.DbServer = serverOf(erp);
    context.DbName = db;
    context.DbUser = user;
    context.DbPassword = password;
    context.ErpLoginOk = true;
}

QString errorLog(const AppFixture& app)
{
    QFile file(dailyLogPath(app.dir.path(), QStringLiteral("ErrorLog"), QDate::currentDate()));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // Decoded unit by unit, so that the byte-order marks stay in the text.
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

} // namespace

class TestErpAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void discoversAccountSetsOnTwoServers();
    void discoveryFailuresLeaveNoAccountSets();
    void discoveryStopsAtABadRowAndKeepsTheLength();
    void loginTest_data();
    void loginTest();
    void writeBack_data();
    void writeBack();
    void failedSubmissionVariant_data();
    void failedSubmissionVariant();
    void raisingProcedureIsLoggedAndRolledBack();
    void chineseAndEmojiPassUnchanged();

private:
    QTemporaryDir m_dataA;
    QTemporaryDir m_dataB;
    std::unique_ptr<standin::ErpStandin> m_serverA;
    std::unique_ptr<standin::ErpStandin> m_serverB;
};

void TestErpAccess::initTestCase()
{
    // Server A holds the system database and one account set; server B another, with another login.
    m_serverA = std::make_unique<standin::ErpStandin>(m_dataA.path());
    m_serverB = std::make_unique<standin::ErpStandin>(m_dataB.path());
    QVERIFY(m_serverA->start());
    QVERIFY(m_serverB->start());
    m_serverA->addLogin(QStringLiteral("sa"), QStringLiteral("Sys#1"));
    m_serverA->addLogin(QStringLiteral("acct"), QString());
    m_serverB->addLogin(QStringLiteral("other"), QStringLiteral("B;pw}"));
    m_serverA->createSystemDatabase(QStringLiteral("KEL92_System"));
    m_serverA->createAccountDatabase(QStringLiteral("KEL92_A"), true);
    m_serverB->createAccountDatabase(QStringLiteral("KEL92_B"), false);
    const QString sys = QStringLiteral("KEL92_System");
    m_serverA->addAccountSet(sys, accountRow(3, QStringLiteral("北京"), *m_serverA, QStringLiteral("KEL92_A"),
                                             QStringLiteral("acct"), QString()));
    m_serverA->addAccountSet(sys, accountRow(1, QStringLiteral("上海"), *m_serverB, QStringLiteral("KEL92_B"),
                                             QStringLiteral("other"), QStringLiteral("B;pw}")));
    m_serverA->addAccountSet(sys, accountRow(5, QStringLiteral("停用"), *m_serverA, QStringLiteral("KEL92_A"),
                                             QStringLiteral("acct"), QString(), 1, 0));
    m_serverA->addAccountSet(sys, accountRow(6, QStringLiteral("隐藏"), *m_serverA, QStringLiteral("KEL92_A"),
                                             QStringLiteral("acct"), QString(), 0, 1));
}

void TestErpAccess::discoversAccountSetsOnTwoServers()
{
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);

    QVERIFY(registry.active());
    QCOMPARE(app.context.accountIds(), (QVector<int>{3, 1}));
    QCOMPARE(app.context.accountNames(), (QStringList{QStringLiteral("北京"), QStringLiteral("上海")}));
    QCOMPARE(app.context.AccountCursor.load(), 0);
    QCOMPARE(registry.definitionNames(),
             (QStringList{app.context.LocalCfgDefName, app.context.SysDbDefName, accountDefinitionName(app.context, 3),
                          accountDefinitionName(app.context, 1)}));
    const auto a = registry.definition(accountDefinitionName(app.context, 3));
    QCOMPARE(a->value(QStringLiteral("Password")), QString());
    QCOMPARE(a->value(QStringLiteral("OSAuthent")), QStringLiteral("false"));
    const auto b = registry.definition(accountDefinitionName(app.context, 1));
    QCOMPARE(b->value(QStringLiteral("Server")), serverOf(*m_serverB));
    QCOMPARE(b->value(QStringLiteral("User_Name")), QStringLiteral("other"));

    // Each definition reaches its own server with its own login (B's password needs quoting).
    for (int id : {3, 1}) {
        PooledConnection connection = registry.connect(accountDefinitionName(app.context, id));
        QSqlQuery query(connection.database());
        query.setForwardOnly(true);
        QVERIFY(query.exec(QStringLiteral("select count(*) from oa_sms")));
    }
}

void TestErpAccess::discoveryFailuresLeaveNoAccountSets()
{
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("wrong"));
    ConnectionRegistry registry(app.context);
    QVERIFY(!registry.active());
    QVERIFY(app.context.accountIds().isEmpty());
    QCOMPARE(registry.definitionNames(), (QStringList{app.context.LocalCfgDefName, app.context.SysDbDefName}));

    // A rebuild after the login is mended discovers them; one without a database name does not.
    app.context.DbPassword = QStringLiteral("Sys#1");
    registry.RegisterConnectionDefs();
    QCOMPARE(app.context.accountIds().size(), 2);
    app.context.DbName = QString();
    registry.RegisterConnectionDefs();
    QVERIFY(registry.active());
    QVERIFY(app.context.accountIds().isEmpty());
    QCOMPARE(registry.definitionNames(), QStringList{app.context.LocalCfgDefName});
}

void TestErpAccess::discoveryStopsAtABadRowAndKeepsTheLength()
{
    // An ERP whose sysinfoid is text: the row 'abc' cannot be read as an integer.
    const QString sys = QStringLiteral("ODD_System");
    QVERIFY(m_serverA->createSystemDatabase(sys));
    const QString columns = QStringLiteral("(sysinfoid, accountname, srvname, databasename, srvuser, srvpwd, useflag, "
                                           "hideflag) values ");
    const QString server = serverOf(*m_serverA);
    QVERIFY(m_serverA->exec(sys, QStringLiteral("drop table xt_sysinfo")));
    QVERIFY(m_serverA->exec(sys, QStringLiteral("create table xt_sysinfo(sysinfoid nvarchar(10), accountname "
                                                "nvarchar(50), srvname nvarchar(50), databasename nvarchar(50), "
                                                "srvuser nvarchar(50), srvpwd nvarchar(50), versionno nvarchar(10), "
                                                "useflag int, hideflag int)")));
    for (const QString& row : {QStringLiteral("('4','甲','%1','KEL92_A','acct','',0,0)"),
                               QStringLiteral("('4','甲二','elsewhere','KEL92_X','x','',0,0)"),
                               QStringLiteral("('abc','坏','%1','KEL92_A','acct','',0,0)"),
                               QStringLiteral("('9','丙','%1','KEL92_A','acct','',0,0)")})
        QVERIFY(m_serverA->exec(sys, QStringLiteral("insert into xt_sysinfo ") + columns + row.arg(server)));

    AppFixture app;
    logIn(app.context, *m_serverA, sys, QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);

    // A repeated number is listed twice but defined once, by its first row; the bad row ends the
    // discovery unreported, leaving the lists at full length and the registry inactive.
    QVERIFY(!registry.active());
    QCOMPARE(app.context.accountIds(), (QVector<int>{4, 4, 0, 0}));
    QCOMPARE(app.context.accountNames(),
             (QStringList{QStringLiteral("甲"), QStringLiteral("甲二"), QString(), QString()}));
    QCOMPARE(registry.definitionNames(), (QStringList{app.context.LocalCfgDefName, app.context.SysDbDefName,
                                                      accountDefinitionName(app.context, 4)}));
    QCOMPARE(registry.definition(accountDefinitionName(app.context, 4))->value(QStringLiteral("Server")), server);
}

void TestErpAccess::loginTest_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("accepted") << QString() << QStringLiteral("KEL92_System") << QStringLiteral("Sys#1") << QString();
    QTest::newRow("wrong password") << QString() << QStringLiteral("KEL92_System") << QStringLiteral("nope")
                                    << QStringLiteral("数据库登陆密码错误，请重新输入！");
    QTest::newRow("no database") << QString() << QString() << QStringLiteral("Sys#1")
                                 << QStringLiteral("连接数据库失败！");
    QTest::newRow("unreachable") << QStringLiteral("127.0.0.1,1") << QStringLiteral("KEL92_System")
                                 << QStringLiteral("Sys#1") << QStringLiteral("连接数据库失败！详细信息：");
}

void TestErpAccess::loginTest()
{
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QString, outcome);
    const ErpLogin login{server.isEmpty() ? serverOf(*m_serverA) : server, database, QStringLiteral("sa"), password};
    const QString result = testErpLogin(login);
    if (outcome.endsWith(QStringLiteral("：")))
        QVERIFY2(result.startsWith(outcome) && result.size() > outcome.size(), qPrintable(result));
    else
        QCOMPARE(result, outcome);
}

void TestErpAccess::writeBack_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("sysInfoId");
    QTest::addColumn<bool>("withLoginFlag");
    QTest::newRow("with @loginflag") << QStringLiteral("KEL92_A") << 3 << true;
    QTest::newRow("without @loginflag") << QStringLiteral("KEL92_B") << 1 << false;
}

void TestErpAccess::writeBack()
{
    QFETCH(QString, database);
    QFETCH(int, sysInfoId);
    QFETCH(bool, withLoginFlag);
    standin::ErpStandin& server = database == QLatin1String("KEL92_A") ? *m_serverA : *m_serverB;
    server.enqueue(database, QStringLiteral("13800000057"), QStringLiteral("回写"), 57);

    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    app.context.CurSysInfoId = sysInfoId;
    const qsizetype callsBefore = server.procedureCalls(database).size();
    ErpSendResultRecorder(registry, app.context).RecordSendResult(57, SendOutcome::Success);

    QVERIFY2(errorLog(app).isEmpty(), qPrintable(errorLog(app)));
    const auto calls = server.procedureCalls(database);
    QCOMPARE(calls.size(), callsBefore + 1);
    const auto& call = calls.last();
    QStringList expected{
        QStringLiteral("@iFlag"),         QStringLiteral("@iTbid"),       QStringLiteral("@strNo"),
        QStringLiteral("@strContent"),    QStringLiteral("@linkman"),     QStringLiteral("@billtype"),
        QStringLiteral("@referbilltype"), QStringLiteral("@referbillid"), QStringLiteral("@iOperatorid"),
        QStringLiteral("@remark"),        QStringLiteral("@strMsg")};
    if (withLoginFlag)
        expected.prepend(QStringLiteral("@loginflag"));
    QCOMPARE(call.names, expected);
    if (withLoginFlag)
        QCOMPARE(call.value(QStringLiteral("@loginflag")).toInt(), 0);
    QCOMPARE(call.value(QStringLiteral("@iFlag")).toInt(), 1);
    QCOMPARE(call.value(QStringLiteral("@iTbid")).toInt(), 57);
    QCOMPARE(call.value(QStringLiteral("@billtype")).toInt(), 1);
    QCOMPARE(call.value(QStringLiteral("@referbilltype")).toInt(), 0);
    QCOMPARE(call.value(QStringLiteral("@referbillid")).toInt(), 0);
    QCOMPARE(call.value(QStringLiteral("@iOperatorid")).toInt(), 0);
    for (const char* text : {"@strNo", "@strContent", "@linkman", "@remark", "@strMsg"})
        QCOMPARE(call.value(QString::fromLatin1(text)).toString(), QString());
    for (const auto& row : server.queue(database)) {
        if (row.smsid == 57)
            QCOMPARE(row.billstate, 1);
    }
}

void TestErpAccess::failedSubmissionVariant_data()
{
    QTest::addColumn<int>("sendtimes");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("billstate");
    QTest::newRow("first failures") << 0 << 2 << 0;
    QTest::newRow("fourth attempt") << 4 << 3 << 2;
}

void TestErpAccess::failedSubmissionVariant()
{
    QFETCH(int, sendtimes);
    QFETCH(int, flag);
    QFETCH(int, billstate);
    const int smsId = 100 + sendtimes;
    m_serverA->enqueue(QStringLiteral("KEL92_A"), QStringLiteral("138"), QStringLiteral("失败"), smsId, sendtimes);
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    app.context.CurSysInfoId = 3;
    ErpSendResultRecorder(registry, app.context).RecordSendResult(smsId, SendOutcome::Failure);

    QCOMPARE(m_serverA->procedureCalls(QStringLiteral("KEL92_A")).last().value(QStringLiteral("@iFlag")).toInt(), flag);
    for (const auto& row : m_serverA->queue(QStringLiteral("KEL92_A"))) {
        if (row.smsid == smsId) {
            QCOMPARE(row.sendtimes, sendtimes + 1);
            QCOMPARE(row.billstate, billstate);
        }
    }
}

void TestErpAccess::raisingProcedureIsLoggedAndRolledBack()
{
    m_serverA->enqueue(QStringLiteral("KEL92_A"), QStringLiteral("13800000001"), QStringLiteral("出错"), 200);
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    app.context.CurSysInfoId = 3;
    m_serverA->setProcedureFails(QStringLiteral("KEL92_A"), true);
    ErpSendResultRecorder(registry, app.context).RecordSendResult(200, SendOutcome::Success);
    m_serverA->setProcedureFails(QStringLiteral("KEL92_A"), false);

    const QString log = errorLog(app);
    QVERIFY2(log.startsWith(QStringLiteral("\uFEFF[")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("] [S_10001] [0_-1_0] ")), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("S_10001")), 1);
    for (const auto& row : m_serverA->queue(QStringLiteral("KEL92_A"))) {
        if (row.smsid == 200)
            QCOMPARE(row.billstate, 0);
    }

    // An unreachable database is logged the same way.
    app.context.CurSysInfoId = 999;
    ErpSendResultRecorder(registry, app.context).RecordSendResult(200, SendOutcome::Success);
    QCOMPARE(errorLog(app).count(QStringLiteral("S_10001")), 2);
}

void TestErpAccess::chineseAndEmojiPassUnchanged()
{
    const QString text = QStringLiteral("您好，世界 😀 ✓");
    m_serverB->enqueue(QStringLiteral("KEL92_B"), QStringLiteral("13900000000"), text, 1);
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    PooledConnection connection = registry.connect(accountDefinitionName(app.context, 1));
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    QVERIFY(query.exec(QString::fromLatin1(kQueueQuery)));
    QVERIFY(query.next());
    QCOMPARE(query.value(QStringLiteral("smsid")).toInt(), 1);
    QCOMPARE(query.value(QStringLiteral("content")).toString(), text);
}

QTEST_GUILESS_MAIN(TestErpAccess)
#include "tst_erpaccess.moc"
