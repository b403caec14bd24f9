#include "appfixture.h"
#include "configuredstandins.h"
#include "data/connections/connectionregistry.h"
#include "data/erp/accountdiscovery.h"
#include "data/erp/erplogintest.h"
#include "data/erp/erpsendresultrecorder.h"
#include "dispatch/queueworker.h"
#include "erpstandin.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

// SQL Server's notation puts a comma, not a colon, between host and port.
QString serverOf(const standin::ErpStandin& erp)
{
    return QStringLiteral("127.0.0.1,%1").arg(erp.port());
}

// Must run before the registry is built, since its constructor already performs the discovery.
// ErpLoginOk is set without trying the login, so a wrong password first shows up in the discovery.
void logIn(AppContext& context, const standin::ErpStandin& erp, const QString& db, const QString& user,
           const QString& password)
{
    context.DbServer = serverOf(erp);
    context.DbName = db;
    context.DbUser = user;
    context.DbPassword = password;
    context.ErpLoginOk = true;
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
    void procedureDeclaredAnewUnderAnOpenConnection();
    void failedSubmissionVariant_data();
    void failedSubmissionVariant();
    void raisingProcedureIsLoggedAndRolledBack();
    void chineseAndEmojiPassUnchanged();
    void batchResultsAndTheirErrors();
    void chineseLoginAndAccountSet();
    void boundTextsArriveExactly_data();
    void boundTextsArriveExactly();
    void frozenWriteBackTimesOut();

private:
    // Declared before the servers because members are destroyed in reverse order: the servers go
    // first, then the folders that hold their data.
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
    // An account set with an empty password, which must still log in by name and not through
    // Windows authentication.
    m_serverA->addLogin(QStringLiteral("acct"), QString());
    // The semicolon and the closing brace both have a meaning of their own in a connection string,
    // so this password only works if it is quoted properly.
    m_serverB->addLogin(QStringLiteral("other"), QStringLiteral("B;pw}"));
    const QString sys = QStringLiteral("KEL92_System");
    const QString databaseA = QStringLiteral("KEL92_A");
    const QString acct = QStringLiteral("acct");
    m_serverA->createSystemDatabase(sys);
    QVERIFY(muhe::test::addAccountSetDatabase(*m_serverA, sys, 3, QStringLiteral("北京"), databaseA, acct, QString()));
    // The flag says whether the procedure declares @loginflag. Here it does not, which the
    // write-back tests for KEL92_B rely on.
    m_serverB->createAccountDatabase(QStringLiteral("KEL92_B"), false);
    // The row is stored in A's system database but built by B, so it carries B's address: one
    // discovery leads to two servers.
    m_serverA->addAccountSet(sys, m_serverB->localAccountSet(1, QStringLiteral("上海"), QStringLiteral("KEL92_B"),
                                                             QStringLiteral("other"), QStringLiteral("B;pw}")));
    // Sets 5 and 6 point to a working database with a valid login, so nothing but their flags can
    // keep them out of the discovery.
    standin::AccountSetRow disabled = m_serverA->localAccountSet(5, QStringLiteral("停用"), databaseA, acct, QString());
    disabled.useflag = 1;
    m_serverA->addAccountSet(sys, disabled);
    standin::AccountSetRow hidden = m_serverA->localAccountSet(6, QStringLiteral("隐藏"), databaseA, acct, QString());
    hidden.hideflag = 1;
    m_serverA->addAccountSet(sys, hidden);
}

void TestErpAccess::discoversAccountSetsOnTwoServers()
{
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);

    QVERIFY(registry.active());
    // The order is that in which the sets were added, not that of their numbers; 5 and 6 are left
    // out.
    QCOMPARE(app.context.accountIds(), (QVector<int>{3, 1}));
    QCOMPARE(app.context.accountNames(), (QStringList{QStringLiteral("北京"), QStringLiteral("上海")}));
    QCOMPARE(app.context.AccountCursor.load(), 0);
    // The local and system definitions come first, then the account sets in the order of the
    // lists.
    QCOMPARE(registry.definitionNames(),
             (QStringList{app.context.LocalCfgDefName, app.context.SysDbDefName, accountDefinitionName(app.context, 3),
                          accountDefinitionName(app.context, 1)}));
    const auto a = registry.definition(accountDefinitionName(app.context, 3));
    // An empty password is kept as it is and does not switch the definition to the operating
    // system's authentication.
    QCOMPARE(a->value(QStringLiteral("Password")), QString());
    QCOMPARE(a->value(QStringLiteral("OSAuthent")), QStringLiteral("false"));
    const auto b = registry.definition(accountDefinitionName(app.context, 1));
    QCOMPARE(b->value(QStringLiteral("Server")), serverOf(*m_serverB));
    QCOMPARE(b->value(QStringLiteral("User_Name")), QStringLiteral("other"));

    // Each definition reaches its own server with its own login (B's password needs quoting).
    for (int id : {3, 1}) {
        // Connecting goes by definition name alone; the query on the queue table then shows that
        // the login also reaches the account set's database.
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
    // The system definition stays registered although its login failed; only the account sets are
    // missing.
    QCOMPARE(registry.definitionNames(), (QStringList{app.context.LocalCfgDefName, app.context.SysDbDefName}));

    // A rebuild after the login is mended discovers them; one without a database name does not.
    app.context.DbPassword = QStringLiteral("Sys#1");
    // Changing the context has no effect by itself: the definitions are made anew only by this
    // call.
    registry.RegisterConnectionDefs();
    QCOMPARE(app.context.accountIds().size(), 2);
    // Without a database name there is nothing to discover, so not even the system definition is
    // made. That is no failure: the registry is active, unlike after the wrong password above.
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
    // A system database of its own, because its table is about to be replaced and the other tests
    // need the regular one intact.
    QVERIFY(m_serverA->createSystemDatabase(sys));
    const QString columns = QStringLiteral("(sysinfoid, accountname, srvname, databasename, srvuser, srvpwd, useflag, "
                                           "hideflag) values ");
    const QString server = serverOf(*m_serverA);
    QVERIFY(m_serverA->exec(sys, QStringLiteral("drop table xt_sysinfo")));
    QVERIFY(m_serverA->exec(sys, QStringLiteral("create table xt_sysinfo(sysinfoid nvarchar(10), accountname "
                                                "nvarchar(50), srvname nvarchar(50), databasename nvarchar(50), "
                                                "srvuser nvarchar(50), srvpwd nvarchar(50), versionno nvarchar(10), "
                                                "useflag int, hideflag int)")));
    // The rows are a good one, a repeat of its number with another server, an unreadable number,
    // and a good one that is never reached.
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
    // The lists have one place for each of the four rows. Two were read as 4, 'abc' failed and '9'
    // was not reached, so the last two places keep 0 and an empty name.
    QCOMPARE(app.context.accountIds(), (QVector<int>{4, 4, 0, 0}));
    QCOMPARE(app.context.accountNames(),
             (QStringList{QStringLiteral("甲"), QStringLiteral("甲二"), QString(), QString()}));
    QCOMPARE(registry.definitionNames(), (QStringList{app.context.LocalCfgDefName, app.context.SysDbDefName,
                                                      accountDefinitionName(app.context, 4)}));
    // Had the second row replaced the definition, 'elsewhere' would stand here.
    QCOMPARE(registry.definition(accountDefinitionName(app.context, 4))->value(QStringLiteral("Server")), server);
}

void TestErpAccess::loginTest_data()
{
    // An empty server stands for server A. An empty outcome means success, and one ending in a
    // full-width colon is only the beginning of the message, as the driver's words follow it.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("frozen");
    QTest::newRow("accepted") << QString() << QStringLiteral("KEL92_System") << QStringLiteral("Sys#1") << QString()
                              << false;
    QTest::newRow("wrong password") << QString() << QStringLiteral("KEL92_System") << QStringLiteral("nope")
                                    << QStringLiteral("数据库登陆密码错误，请重新输入！") << false;
    QTest::newRow("no database") << QString() << QString() << QStringLiteral("Sys#1")
                                 << QStringLiteral("连接数据库失败！") << false;
    QTest::newRow("unreachable") << QStringLiteral("127.0.0.1,1") << QStringLiteral("KEL92_System")
                                 << QStringLiteral("Sys#1") << QStringLiteral("连接数据库失败！详细信息：") << false;
    // A server that accepts the connection but never answers: the login's time limit ends it.
    QTest::newRow("frozen server") << QString() << QStringLiteral("KEL92_System") << QStringLiteral("Sys#1")
                                   << QStringLiteral("连接数据库失败！详细信息：") << true;
}

void TestErpAccess::loginTest()
{
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QString, outcome);
    QFETCH(bool, frozen);
    const ErpLogin login{server.isEmpty() ? serverOf(*m_serverA) : server, database, QStringLiteral("sa"), password};
    // The server is shared, so it is released straight after the call, before a check can leave
    // the function and keep it frozen for later tests.
    m_serverA->setFrozen(frozen);
    // The limit of 1 keeps the frozen row short; the other rows get their answer or their refusal
    // without waiting for it.
    const QString result = testErpLogin(login, 1);
    m_serverA->setFrozen(false);
    // For an open-ended outcome the result must also be longer than the prefix, so a message
    // without any detail fails.
    if (outcome.endsWith(QStringLiteral("：")))
        QVERIFY2(result.startsWith(outcome) && result.size() > outcome.size(), qPrintable(result));
    else
        QCOMPARE(result, outcome);
}

// The write-back keeps its prepared call, and what the probe found, with the connection. An ERP
// upgrade that declares @loginflag meanwhile makes one write-back fail; it closes the connection,
// and the next one probes again on a new one.
void TestErpAccess::procedureDeclaredAnewUnderAnOpenConnection()
{
    const QString database = QStringLiteral("KEL92_B");
    // One message for each stage: 61 before the procedure changes, 62 while the old prepared call
    // is still in use, 63 after the reconnection.
    for (const int smsId : {61, 62, 63})
        m_serverB->enqueue(database, QStringLiteral("138000000%1").arg(smsId), QStringLiteral("升级"), smsId);
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    // Account set 1 is the one whose database is on server B.
    app.context.CurSysInfoId = 1;
    ErpSendResultRecorder recorder(registry, app.context);

    // Opens the connection, finds no @loginflag and prepares the call accordingly; the recorder's
    // next call meets that same connection.
    QVERIFY(recorder.RecordSendResult(61, SendOutcome::Success));
    QVERIFY(m_serverB->createAccountDatabase(database, true));
    // The failed write-back is reported and logged but not repeated, which is why message 62 keeps
    // billstate 0 below.
    QVERIFY(!recorder.RecordSendResult(62, SendOutcome::Success));
    QVERIFY(app.errorLog().contains(QLatin1String("S_10001")));
    QVERIFY(recorder.RecordSendResult(63, SendOutcome::Success));
    // Puts back the declaration without @loginflag that later tests expect of this database. The
    // calls recorded so far survive it and are read next.
    QVERIFY(m_serverB->createAccountDatabase(database, false));

    const auto calls = m_serverB->procedureCalls(database);
    QCOMPARE(calls.last().names.first(), QStringLiteral("@loginflag"));
    QCOMPARE(calls.last().value(QStringLiteral("@iTbid")).toInt(), 63);
    for (const auto& row : m_serverB->queue(database)) {
        if (row.smsid >= 61 && row.smsid <= 63)
            QCOMPARE(row.billstate, row.smsid == 62 ? 0 : 1);
    }
}

void TestErpAccess::writeBack_data()
{
    // The number has to belong to the database: set 3 is KEL92_A on server A, set 1 is KEL92_B on
    // server B.
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("sysInfoId");
    QTest::addColumn<bool>("withLoginFlag");
    QTest::addColumn<bool>("declaredBackwards");
    QTest::newRow("with @loginflag") << QStringLiteral("KEL92_A") << 3 << true << false;
    QTest::newRow("without @loginflag") << QStringLiteral("KEL92_B") << 1 << false << false;
    // An ERP whose oa_mysms declares its parameters in another order: they go by name.
    QTest::newRow("declared in another order") << QStringLiteral("KEL92_A") << 3 << true << true;
}

void TestErpAccess::writeBack()
{
    QFETCH(QString, database);
    QFETCH(int, sysInfoId);
    QFETCH(bool, withLoginFlag);
    QFETCH(bool, declaredBackwards);
    standin::ErpStandin& server = database == QLatin1String("KEL92_A") ? *m_serverA : *m_serverB;
    server.enqueue(database, QStringLiteral("13800000057"), QStringLiteral("回写"), 57);
    // Reverses the declared order and, run a second time, restores it: with twelve parameters the
    // ids 1 to 12 become 99 to 88, and 100 - 99 gives 1 again.
    const QString reverse =
        QStringLiteral("update syscolumns set colid = 100 - colid where id = object_id('oa_mysms')");
    if (declaredBackwards)
        QVERIFY(server.exec(database, reverse));
    // A failed check returns from the function at once, so the order is restored by a guard that
    // runs on every way out. What it captures by reference is declared before it and therefore
    // outlives it.
    const auto restore = qScopeGuard([&] {
        if (declaredBackwards)
            server.exec(database, reverse);
    });

    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    app.context.CurSysInfoId = sysInfoId;
    // Calls pile up on the shared server over all tests, so only the difference counts.
    const qsizetype callsBefore = server.procedureCalls(database).size();
    ErpSendResultRecorder(registry, app.context).RecordSendResult(57, SendOutcome::Success);

    // The recorder's result is not looked at here; a failure would show in the log, and its text
    // then explains the failed test.
    QVERIFY2(app.errorLog().isEmpty(), qPrintable(app.errorLog()));
    const auto calls = server.procedureCalls(database);
    // Exactly one call: finding out the procedure's parameters must not run it.
    QCOMPARE(calls.size(), callsBefore + 1);
    const auto& call = calls.last();
    // The names are sent in this fixed order however the procedure declares them, since they are
    // matched by name.
    QStringList expected{
        QStringLiteral("@iFlag"),         QStringLiteral("@iTbid"),       QStringLiteral("@strNo"),
        QStringLiteral("@strContent"),    QStringLiteral("@linkman"),     QStringLiteral("@billtype"),
        QStringLiteral("@referbilltype"), QStringLiteral("@referbillid"), QStringLiteral("@iOperatorid"),
        QStringLiteral("@remark"),        QStringLiteral("@strMsg")};
    // The optional parameter goes in front, making twelve names instead of eleven.
    if (withLoginFlag)
        expected.prepend(QStringLiteral("@loginflag"));
    QCOMPARE(call.names, expected);
    if (withLoginFlag)
        QCOMPARE(call.value(QStringLiteral("@loginflag")).toInt(), 0);
    // 1 reports a success; the values for a failure are covered by failedSubmissionVariant.
    QCOMPARE(call.value(QStringLiteral("@iFlag")).toInt(), 1);
    QCOMPARE(call.value(QStringLiteral("@iTbid")).toInt(), 57);
    QCOMPARE(call.value(QStringLiteral("@billtype")).toInt(), 1);
    QCOMPARE(call.value(QStringLiteral("@referbilltype")).toInt(), 0);
    QCOMPARE(call.value(QStringLiteral("@referbillid")).toInt(), 0);
    QCOMPARE(call.value(QStringLiteral("@iOperatorid")).toInt(), 0);
    // Empty texts, not NULL.
    for (const char* text : {"@strNo", "@strContent", "@linkman", "@remark", "@strMsg"}) {
        // Checked before the text, because a NULL value also turns into an empty string and would
        // pass the comparison below.
        QVERIFY2(!call.value(QString::fromLatin1(text)).isNull(), text);
        QCOMPARE(call.value(QString::fromLatin1(text)).toString(), QString());
    }
    for (const auto& row : server.queue(database)) {
        if (row.smsid == 57)
            QCOMPARE(row.billstate, 1);
    }
}

void TestErpAccess::failedSubmissionVariant_data()
{
    // sendtimes is the count stored before the failure; flag and billstate are what the write-back
    // must send and leave behind. From 0 the message stays at billstate 0, from 4 it goes to 2.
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
    // Gives 100 and 104, so the two data rows never look at each other's message in the shared
    // queue.
    const int smsId = 100 + sendtimes;
    m_serverA->enqueue(QStringLiteral("KEL92_A"), QStringLiteral("138"), QStringLiteral("失败"), smsId, sendtimes);
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    app.context.CurSysInfoId = 3;
    ErpSendResultRecorder(registry, app.context).RecordSendResult(smsId, SendOutcome::Failure);

    // No other call comes in between, so the last one recorded is this recorder's.
    QCOMPARE(m_serverA->procedureCalls(QStringLiteral("KEL92_A")).last().value(QStringLiteral("@iFlag")).toInt(), flag);
    for (const auto& row : m_serverA->queue(QStringLiteral("KEL92_A"))) {
        if (row.smsid == smsId) {
            // The count rises by one in both variants: 0 becomes 1 and 4 becomes 5.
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
    // Switched on for this one call only and off again before the checks, as server A is shared.
    m_serverA->setProcedureFails(QStringLiteral("KEL92_A"), true);
    ErpSendResultRecorder(registry, app.context).RecordSendResult(200, SendOutcome::Success);
    m_serverA->setProcedureFails(QStringLiteral("KEL92_A"), false);

    const QString log = app.errorLog();
    // The log starts with a byte order mark, written once at the head of the file and followed by
    // the first line's bracket.
    QVERIFY2(log.startsWith(QStringLiteral("\uFEFF[")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("] [S_10001] [0_-1_0] ")), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("S_10001")), 1);
    for (const auto& row : m_serverA->queue(QStringLiteral("KEL92_A"))) {
        // The message must look untouched: whatever the procedure did before its error has been
        // undone.
        if (row.smsid == 200)
            QCOMPARE(row.billstate, 0);
    }

    // An unreachable database is logged the same way.
    app.context.CurSysInfoId = 999;
    // No account set has the number 999, so there is no definition to connect with. The call still
    // returns normally and adds a second line to the same log.
    ErpSendResultRecorder(registry, app.context).RecordSendResult(200, SendOutcome::Success);
    QCOMPARE(app.errorLog().count(QStringLiteral("S_10001")), 2);
}

void TestErpAccess::chineseAndEmojiPassUnchanged()
{
    // The emoji lies outside the Basic Multilingual Plane and takes two UTF-16 units, so a
    // conversion that treats units one by one would damage it.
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

// A batch's results come one after the other, and an error raised after a result's rows fails the
// read that reaches their end, not silently.
void TestErpAccess::batchResultsAndTheirErrors()
{
    AppFixture app;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    PooledConnection connection = registry.connect(accountDefinitionName(app.context, 1));
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    // exec succeeds although the third statement names a missing table: its error only surfaces
    // once the rows before it have been read.
    QVERIFY(query.exec(QStringLiteral("select 1 as a; select 2 as b; select * from no_such_table")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    QVERIFY(!query.next());
    // next() returns false both at the end of the rows and on an error; lastError tells the two
    // apart. Here it is a plain end.
    QVERIFY(!query.lastError().isValid());
    // Moves on to the second select; next() alone stays within the current result.
    QVERIFY(query.nextResult());
    QVERIFY(query.next());
    QCOMPARE(query.value(QStringLiteral("b")).toInt(), 2);
    QVERIFY(!query.next());
    QVERIFY2(query.lastError().text().contains(QLatin1String("no_such_table")), qPrintable(query.lastError().text()));

    // A prepared statement that fails leaves nothing behind that would stand in another's way.
    QSqlQuery failing(connection.database());
    failing.setForwardOnly(true);
    // Preparing does not notice that the procedure is missing; the error comes with exec.
    QVERIFY(failing.prepare(QStringLiteral("exec no_such_procedure @a=?")));
    failing.bindValue(0, 1);
    QVERIFY(!failing.exec());
    // The failed query is still alive here, so this one shares the connection with whatever the
    // failure left open.
    QSqlQuery other(connection.database());
    other.setForwardOnly(true);
    QVERIFY2(other.exec(QStringLiteral("select 1")), qPrintable(other.lastError().text()));
    QVERIFY(other.next());
    QVERIFY(!other.next());

    // A plain query still ends where its rows end, and the connection serves the next one.
    QVERIFY(query.exec(QStringLiteral("select count(*) from oa_sms")));
    QVERIFY(query.next());
    QVERIFY(!query.next());
    QVERIFY(!query.lastError().isValid());
    // Neither a result nor an error of the earlier batch may linger in the reused query.
    QVERIFY(!query.nextResult());
}

// Logins, passwords and names with Chinese characters and emoji arrive as they are: the login
// test, the discovery of an account set and the connection made with what it found.
void TestErpAccess::chineseLoginAndAccountSet()
{
    const QString user = QStringLiteral("财务用户");
    // Besides characters from outside ASCII it holds braces and an equals sign, which could be
    // taken for connection string syntax.
    const QString password = QStringLiteral("密码😀{x}=");
    // 150 characters of three bytes each make 450 bytes in UTF-8, so a limit counted in bytes
    // would cut the name off.
    const QString longName =
        QString(100, u'账') + QString(50, u'套'); // longer in UTF-8 than nvarchar(150) in characters
    m_serverA->addLogin(user, password);
    const QString sys = QStringLiteral("CN_System");
    QVERIFY(m_serverA->createSystemDatabase(sys));
    // Declares the name column with 150 characters, exactly the length of longName.
    QVERIFY(m_serverA->exec(sys, QStringLiteral("drop table xt_sysinfo; create table xt_sysinfo(sysinfoid int, "
                                                "accountname nvarchar(150), srvname nvarchar(100), databasename "
                                                "nvarchar(100), srvuser nvarchar(50), srvpwd nvarchar(50), versionno "
                                                "nvarchar(20), useflag int default 0, hideflag int default 0)")));
    QVERIFY(m_serverA->addAccountSet(
        sys, m_serverA->localAccountSet(8, longName, QStringLiteral("KEL92_A"), user, password)));

    QCOMPARE(testErpLogin(ErpLogin{serverOf(*m_serverA), sys, user, password}), QString());
    // One extra character must be refused, which shows that the password is really compared and
    // the success above means something.
    QCOMPARE(testErpLogin(ErpLogin{serverOf(*m_serverA), sys, user, password + QStringLiteral("!")}),
             QStringLiteral("数据库登陆密码错误，请重新输入！"));

    AppFixture app;
    logIn(app.context, *m_serverA, sys, user, password);
    ConnectionRegistry registry(app.context);
    QCOMPARE(app.context.accountNames(), QStringList{longName});
    const auto definition = registry.definition(accountDefinitionName(app.context, 8));
    // Guards the dereferences below: without a discovered set 8 there would be no definition to
    // read.
    QVERIFY(definition);
    QCOMPARE(definition->value(QStringLiteral("User_Name")), user);
    QCOMPARE(definition->value(QStringLiteral("Password")), password);
    PooledConnection connection = registry.connect(accountDefinitionName(app.context, 8));
    QSqlQuery query(connection.database());
    QVERIFY2(query.exec(QStringLiteral("select count(*) from oa_sms")), qPrintable(query.lastError().text()));
}

void TestErpAccess::boundTextsArriveExactly_data()
{
    QTest::addColumn<QString>("columnType");
    QTest::addColumn<QString>("text");
    QString emoji;
    // Each emoji takes four bytes in UTF-8, and 25600 of them make 102400. In UTF-16 they are
    // 51200 units, more than a sized nvarchar can hold, hence nvarchar(max).
    for (int i = 0; i < 25600; ++i) // 100 KB in UTF-8
        emoji += QString::fromUcs4(U"😀😁😂🤣" + i % 4, 1);
    QTest::newRow("empty") << QStringLiteral("nvarchar(500)") << QStringLiteral("");
    // 167 characters of three bytes each make 501 bytes, just past 500, though as characters they
    // fit the column easily.
    QTest::newRow("167 Chinese characters") << QStringLiteral("nvarchar(500)") << QString(167, u'中');
    // 4000 is the greatest length an nvarchar column can declare before it has to be max.
    QTest::newRow("4000 ASCII characters") << QStringLiteral("nvarchar(4000)") << QString(4000, u'x');
    QTest::newRow("100 KB of emoji") << QStringLiteral("nvarchar(max)") << emoji;
}

// Texts bound to a statement reach the server as they are, at any length the column allows.
void TestErpAccess::boundTextsArriveExactly()
{
    QFETCH(QString, columnType);
    QFETCH(QString, text);
    const QString db = QStringLiteral("KEL92_TEXTS");
    QVERIFY(m_serverA->createAccountDatabase(db, false));
    QVERIFY(m_serverA->redeclareQueueContent(db, columnType));
    AppFixture app;
    ConnectionRegistry registry(app.context);
    // The definition is added by hand: without a login in the context there is no discovery, and
    // this database is in no list of account sets.
    registry.AddConnectionDefinition(ConnectionKind::Server, QStringLiteral("MSSQL"), serverOf(*m_serverA), db,
                                     QStringLiteral("sa"), QStringLiteral("Sys#1"), QStringLiteral("texts"));
    {
        // The block ends the queries and gives the connection back before the server's own view of
        // the queue is read.
        PooledConnection connection = registry.connect(QStringLiteral("texts"));
        QSqlQuery insert(connection.database());
        insert.setForwardOnly(true);
        QVERIFY(insert.prepare(QStringLiteral("insert into oa_sms(smsid, mobile, content) values(?, ?, ?)")));
        insert.addBindValue(1);
        insert.addBindValue(QStringLiteral("13800000000"));
        insert.addBindValue(text);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        // A bound text also matches as it is.
        QSqlQuery match(connection.database());
        match.setForwardOnly(true);
        QVERIFY(match.prepare(QStringLiteral("select smsid from oa_sms where content = ?")));
        // For the empty text this also rules out NULL, since a comparison with NULL never matches.
        match.addBindValue(text);
        QVERIFY2(match.exec() && match.next(), qPrintable(match.lastError().text()));
        QCOMPARE(match.value(0).toInt(), 1);
    }
    const auto rows = m_serverA->queue(db);
    // The same database serves all data rows, so a single message here also means that the set-up
    // cleared the one before.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].content, text);
}

// A write-back whose database stops answering ends with its time-out, as an S_10001 line.
void TestErpAccess::frozenWriteBackTimesOut()
{
    m_serverA->enqueue(QStringLiteral("KEL92_A"), QStringLiteral("13800000001"), QStringLiteral("冻结"), 300);
    AppFixture app;
    // Short limits keep the test quick; they are set before the registry and its connection exist,
    // so that both work with them.
    app.context.ErpQueryTimeout = 1;
    app.context.ErpLoginTimeout = 1;
    logIn(app.context, *m_serverA, QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("Sys#1"));
    ConnectionRegistry registry(app.context);
    app.context.CurSysInfoId = 3;
    {
        // The connection the worker would have left in the pool.
        PooledConnection connection = registry.connect(accountDefinitionName(app.context, 3));
    }
    const qsizetype callsBefore = m_serverA->procedureCalls(QStringLiteral("KEL92_A")).size();
    // Frozen only now, with a connection already open, so that the wait happens in the write-back
    // and not in a login.
    m_serverA->setFrozen(true);
    ErpSendResultRecorder(registry, app.context).RecordSendResult(300, SendOutcome::Success);
    // Released before the checks, which query this server themselves.
    m_serverA->setFrozen(false);

    const QString log = app.errorLog();
    QCOMPARE(log.count(QStringLiteral("[S_10001] [0_-1_0] ")), 1);
    QVERIFY2(log.contains(QStringLiteral("Timeout expired")), qPrintable(log));
    // The abandoned call must not be carried out late either: no call is recorded, and message 300
    // keeps billstate 0.
    QCOMPARE(m_serverA->procedureCalls(QStringLiteral("KEL92_A")).size(), callsBefore);
    for (const auto& row : m_serverA->queue(QStringLiteral("KEL92_A"))) {
        if (row.smsid == 300)
            QCOMPARE(row.billstate, 0);
    }
}

QTEST_GUILESS_MAIN(TestErpAccess)
#include "tst_erpaccess.moc"
