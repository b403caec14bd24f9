#include "appfixture.h"
#include "data/connectiondefinition.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <thread>

using namespace muhe;
using muhe::test::AppFixture;

class TestConnectionRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void creationLikeTheDataModule();
    void serverDefinitionParameters_data();
    void serverDefinitionParameters();
    void duplicateAndUnknownDefinitionsAreIgnored();
    void odbcConnectionString_data();
    void odbcConnectionString();
    void valueThatCannotBeQuotedIsRefused();
    void poolLendsOneConnectionPerThread();
    void rebuildAndCloseCloseTheConnections();
    void idleConnectionsExpire();
    void unknownDefinitionFails();
};

void TestConnectionRegistry::creationLikeTheDataModule()
{
    AppFixture app;
    app.writeFile(QStringLiteral("KelUpgrader"), "left over");
    ConnectionRegistry registry(app.context);

    QVERIFY(app.context.NoUpgradePending);
    QVERIFY(!QFile::exists(app.file(QStringLiteral("KelUpgrader"))));
    QVERIFY(app.context.UpdateInfoUrl.get().endsWith(QLatin1String("/down/upload/soft/x64/1.4/c/clt.ini")));
    QVERIFY(registry.active());
    // Before a login there is just the local definition, however often it is rebuilt.
    QCOMPARE(registry.definitionNames(), QStringList{app.context.LocalCfgDefName});
    registry.RegisterConnectionDefs();
    QCOMPARE(registry.definitionNames(), QStringList{app.context.LocalCfgDefName});
    QCOMPARE(registry.definition(app.context.LocalCfgDefName)->parameters,
             (QStringList{QStringLiteral("DriverID=SQLite"), QStringLiteral("CharacterSet=utf8"),
                          QStringLiteral("Database=") + app.file(QStringLiteral("srvdbcfg.db")),
                          QStringLiteral("POOL_CleanupTimeout=36000"), QStringLiteral("POOL_ExpireTimeout=600000"),
                          QStringLiteral("POOL_MaximumItems=1000"), QStringLiteral("Pooled=True"),
                          QStringLiteral("OSAuthent=true")}));
}

void TestConnectionRegistry::serverDefinitionParameters_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("osAuthent");
    QTest::newRow("login given") << QStringLiteral("sa") << QStringLiteral("secret")
                                 << QStringLiteral("OSAuthent=false");
    QTest::newRow("empty password") << QStringLiteral("sa") << QString() << QStringLiteral("OSAuthent=false");
    QTest::newRow("no login") << QString() << QString() << QStringLiteral("OSAuthent=true");
}

void TestConnectionRegistry::serverDefinitionParameters()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, osAuthent);
    AppFixture app;
    ConnectionRegistry registry(app.context);
    registry.AddConnectionDefinition(1, QStringLiteral("MSSQL"), QStringLiteral("db1"), QStringLiteral("KEL_A"), login,
                                     password, QStringLiteral("acc"));
    QCOMPARE(registry.definition(QStringLiteral("acc"))->parameters,
             (QStringList{QStringLiteral("DriverID=MSSQL"), QStringLiteral("CharacterSet=utf8"),
                          QStringLiteral("Server=db1"), QStringLiteral("Database=KEL_A"),
                          QStringLiteral("User_Name=") + login, QStringLiteral("Password=") + password,
                          QStringLiteral("POOL_CleanupTimeout=36000"), QStringLiteral("POOL_ExpireTimeout=600000"),
                          QStringLiteral("POOL_MaximumItems=1000"), QStringLiteral("Pooled=True"), osAuthent}));
}

void TestConnectionRegistry::duplicateAndUnknownDefinitionsAreIgnored()
{
    AppFixture app;
    ConnectionRegistry registry(app.context);
    registry.AddConnectionDefinition(1, QStringLiteral("MSSQL"), QStringLiteral("first"), QStringLiteral("A"),
                                     QStringLiteral("sa"), QString(), QStringLiteral("same"));
    registry.AddConnectionDefinition(1, QStringLiteral("MSSQL"), QStringLiteral("second"), QStringLiteral("B"),
                                     QStringLiteral("sa"), QString(), QStringLiteral("same"));
    registry.AddConnectionDefinition(1, QStringLiteral("Oracle"), QStringLiteral("x"), QStringLiteral("C"),
                                     QStringLiteral("sa"), QString(), QStringLiteral("other"));
    QCOMPARE(registry.definitionNames(), (QStringList{app.context.LocalCfgDefName, QStringLiteral("same")}));
    QCOMPARE(registry.definition(QStringLiteral("same"))->value(QStringLiteral("Server")), QStringLiteral("first"));
}

void TestConnectionRegistry::odbcConnectionString_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    const QString tail = QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    QTest::newRow("plain") << QStringLiteral("10.1.2.3") << QStringLiteral("sa") << QStringLiteral("pw")
                           << QStringLiteral("DRIVER={SQL Server};SERVER=10.1.2.3;DATABASE=KEL;UID=sa;PWD=pw;") + tail;
    QTest::newRow("port and local dot")
        << QStringLiteral(".,1533") << QStringLiteral("sa") << QString()
        << QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;PORT=1533;DATABASE=KEL;UID=sa;PWD=;") + tail;
    QTest::newRow("password cannot add keywords")
        << QStringLiteral("h") << QStringLiteral("sa") << QStringLiteral("x;DATABASE=master;{a}")
        << QStringLiteral("DRIVER={SQL Server};SERVER=h;DATABASE=KEL;UID=sa;PWD={x;DATABASE=master;{a}};") + tail;
    QTest::newRow("no login") << QStringLiteral("h") << QString() << QString()
                              << QStringLiteral("DRIVER={SQL Server};SERVER=h;DATABASE=KEL;Trusted_Connection=Yes;") +
                                     tail;
}

void TestConnectionRegistry::odbcConnectionString()
{
    QFETCH(QString, server);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    ConnectionDefinition definition;
    definition.kind = 1;
    definition.parameters =
        definitionParameters(1, QStringLiteral("MSSQL"), server, QStringLiteral("KEL"), login, password, QString());
    QCOMPARE(muhe::odbcConnectionString(definition), expected);
}

void TestConnectionRegistry::valueThatCannotBeQuotedIsRefused()
{
    ConnectionDefinition definition;
    definition.parameters = definitionParameters(1, QStringLiteral("MSSQL"), QStringLiteral("h"), QStringLiteral("KEL"),
                                                 QStringLiteral("sa"), QStringLiteral("a};DATABASE=x"), QString());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, muhe::odbcConnectionString(definition));
}

void TestConnectionRegistry::poolLendsOneConnectionPerThread()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    const QString name = app.context.LocalCfgDefName;
    {
        PooledConnection first = registry.connect(name);
        QVERIFY(first.database().isOpen());
    }
    {
        PooledConnection again = registry.connect(name); // the same connection, from the pool
        QCOMPARE(registry.openConnectionCount(), 1);
        PooledConnection second = registry.connect(name); // the first is lent out
        QCOMPARE(registry.openConnectionCount(), 2);
    }
    std::thread other([&] {
        PooledConnection own = registry.connect(name);
        QSqlQuery query(own.database());
        query.exec(QStringLiteral("select 1"));
    });
    other.join();
    QCOMPARE(registry.openConnectionCount(), 3);

    // A connection left through an exception may be broken: it is closed, not pooled.
    try {
        PooledConnection broken = registry.connect(name);
        throw DatabaseError(QStringLiteral("boom"));
    } catch (const DatabaseError&) {
    }
    QCOMPARE(registry.openConnectionCount(), 2);
}

void TestConnectionRegistry::rebuildAndCloseCloseTheConnections()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    const QString name = app.context.LocalCfgDefName;
    {
        PooledConnection idle = registry.connect(name);
    }
    {
        PooledConnection lent = registry.connect(name);
        QCOMPARE(registry.openConnectionCount(), 1);
        registry.RegisterConnectionDefs();
        QCOMPARE(registry.openConnectionCount(), 1); // the lent one closes when it comes back
        QVERIFY(lent.database().isOpen());
    }
    QCOMPARE(registry.openConnectionCount(), 0);

    {
        PooledConnection idle = registry.connect(name);
    }
    registry.close();
    QVERIFY(!registry.active());
    QCOMPARE(registry.openConnectionCount(), 0);
}

void TestConnectionRegistry::idleConnectionsExpire()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    registry.setPoolTimeouts(std::chrono::milliseconds(0), std::chrono::milliseconds(10));
    std::thread([&] { PooledConnection c = registry.connect(app.context.LocalCfgDefName); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(registry.openConnectionCount(), 0, 10000);
}

void TestConnectionRegistry::unknownDefinitionFails()
{
    AppFixture app;
    ConnectionRegistry registry(app.context);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, registry.connect(QStringLiteral("nope")));
}

QTEST_GUILESS_MAIN(TestConnectionRegistry)
#include "tst_connectionregistry.moc"
