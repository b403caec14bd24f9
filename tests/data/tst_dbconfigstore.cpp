/*
 * Checks the store of the local SQLite configuration by writing through it and then reading the
 * file back, partly through a second connection of the test's own. One table row carries both the
 * ERP login, in its first four columns, and the gateway settings, in the other five, so the tests
 * watch that saving one half leaves the other alone. A test usually prepares the file through its
 * AppFixture, builds a registry from the fixture's context and puts the store on top. The last two
 * tests cover the functions that create the file itself.
 */
#include "appfixture.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

// The table's rows in rowid order, each as "col=value|..." with NULL shown as <null>.
QStringList tableRows(const AppFixture& app)
{
    QStringList rows;
    const QString name = QStringLiteral("inspect");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(app.file(QStringLiteral("srvdbcfg.db")));
        db.open();
        QSqlQuery query(QStringLiteral("select Srv, DB, \"User\", PWD, WebName, WebPWD, WebAcsCode, WebSignature, "
                                       "WebType from DBConfig order by rowid"),
                        db);
        while (query.next()) {
            QStringList values;
            // The bound is the number of columns in the select above; the two have to change
            // together.
            for (int i = 0; i < 9; ++i)
                values << (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
            rows << values.join(QLatin1Char('|'));
        }
    }
    // Has to follow the block above: Qt warns that a connection is still in use if a database
    // handle or query on it is alive when its name is removed.
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

class TestDbConfigStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyTable();
    void severalRowsTouchOnlyTheFirst();
    void nullColumnsReadAsEmptyAndZero();
    void missingTableOrFileReachesTheCaller();
    void createdFileIsPrivateAndNeverOverwritten();
    void userDataFolderGetsAnEmptyDatabaseOnce_data();
    void userDataFolderGetsAnEmptyDatabaseOnce();
};

void TestDbConfigStore::emptyTable()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    DbConfigStore store(registry, app.context.LocalCfgDefName);

    // Without a row the login is absent altogether, whereas the gateway settings come back as an
    // object with empty texts and type 0.
    QVERIFY(!store.readErpLogin().has_value());
    const GatewaySettings none = store.readGatewaySettings();
    QVERIFY(none.account.isEmpty() && none.signature.isEmpty());
    QCOMPARE(none.type, 0);
    QVERIFY(!none.complete());

    // With no row to update, the save has to insert one; the login columns it knows nothing about
    // stay NULL.
    store.saveGatewaySettings(
        {QStringLiteral("acc"), QStringLiteral("pw"), QStringLiteral("01"), QStringLiteral("【沐禾】"), 3});
    QCOMPARE(tableRows(app), QStringList{QStringLiteral("<null>|<null>|<null>|<null>|acc|pw|01|【沐禾】|3")});

    // The row now exists, so this save fills its first four columns instead of adding a second
    // row.
    store.saveErpLogin(
        {QStringLiteral("10.0.0.5,1433"), QStringLiteral("KEL92_System"), QStringLiteral("sa"), QStringLiteral("p;w")});
    QCOMPARE(tableRows(app), QStringList{QStringLiteral("10.0.0.5,1433|KEL92_System|sa|p;w|acc|pw|01|【沐禾】|3")});
    const auto login = store.readErpLogin();
    QVERIFY(login.has_value());
    QCOMPARE(login->database, QStringLiteral("KEL92_System"));
    QCOMPARE(login->password, QStringLiteral("p;w"));
    QVERIFY(store.readGatewaySettings().complete());
}

void TestDbConfigStore::severalRowsTouchOnlyTheFirst()
{
    AppFixture app;
    app.createConfigDatabase();
    app.execConfigSql({QStringLiteral("insert into DBConfig values ('s1','d1','u1','p1','w1','x1','a1','g1',1)"),
                       QStringLiteral("insert into DBConfig values ('s2','d2','u2','p2','w2','x2','a2','g2',2)")});
    ConnectionRegistry registry(app.context);
    DbConfigStore store(registry, app.context.LocalCfgDefName);

    QCOMPARE(store.readErpLogin()->server, QStringLiteral("s1"));
    QCOMPARE(store.readGatewaySettings().type, 1);
    // Only the first four columns of the first row may change: s1 to p1 become S to P, while w1 to
    // 1 and the whole second row stay.
    store.saveErpLogin({QStringLiteral("S"), QStringLiteral("D"), QStringLiteral("U"), QStringLiteral("P")});
    QCOMPARE(tableRows(app),
             (QStringList{QStringLiteral("S|D|U|P|w1|x1|a1|g1|1"), QStringLiteral("s2|d2|u2|p2|w2|x2|a2|g2|2")}));
}

void TestDbConfigStore::nullColumnsReadAsEmptyAndZero()
{
    AppFixture app;
    app.createConfigDatabase();
    app.execConfigSql({QStringLiteral("insert into DBConfig (Srv) values ('host')")});
    ConnectionRegistry registry(app.context);
    DbConfigStore store(registry, app.context.LocalCfgDefName);

    // A row exists, so there is a login even though three of its four columns are NULL.
    const auto login = store.readErpLogin();
    QCOMPARE(login->server, QStringLiteral("host"));
    QVERIFY(login->database.isEmpty() && login->user.isEmpty() && login->password.isEmpty());
    const GatewaySettings settings = store.readGatewaySettings();
    QVERIFY(settings.account.isEmpty());
    QCOMPARE(settings.type, 0);
}

void TestDbConfigStore::missingTableOrFileReachesTheCaller()
{
    AppFixture app;
    // The fixture's database is deliberately not created here, so the first read meets a missing
    // file.
    ConnectionRegistry registry(app.context);
    DbConfigStore store(registry, app.context.LocalCfgDefName);
    try {
        store.readGatewaySettings();
        QFAIL("a missing file must fail");
    } catch (const DatabaseError& error) {
        // What failed first, the driver's own words after a colon.
        QVERIFY2(error.message().endsWith(QStringLiteral("：unable to open database file")),
                 qPrintable(error.message()));
    }
    QVERIFY(!QFile::exists(app.file(QStringLiteral("srvdbcfg.db")))); // never created by the system

    // Brings the file into being with an unrelated table, so that opening succeeds and the failure
    // moves on to the statement.
    app.execConfigSql({QStringLiteral("create table Other (x)")});
    try {
        store.saveErpLogin({});
        QFAIL("a missing table must fail");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(QLatin1String("no such table: DBConfig")), qPrintable(error.message()));
    }
}

void TestDbConfigStore::createdFileIsPrivateAndNeverOverwritten()
{
    AppFixture app;
    const QString path = app.file(QStringLiteral("srvdbcfg.db"));
    // The returned text is an error message; empty means the file was created.
    QVERIFY(createLocalConfigDatabase(path).isEmpty());
    // Masks out the two read bits of group and others, both of which must be clear; other
    // permission bits are not examined.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    app.execConfigSql({QStringLiteral("insert into DBConfig (Srv) values ('kept')")});
    // A second call must report an error, and the row inserted before it must survive.
    QVERIFY(!createLocalConfigDatabase(path).isEmpty());
    QCOMPARE(tableRows(app).size(), 1);
}

void TestDbConfigStore::userDataFolderGetsAnEmptyDatabaseOnce_data()
{
    QTest::addColumn<QString>("present"); // what the folder holds already
    QTest::newRow("new folder") << QString();
    QTest::newRow("srvdbcfg.db") << QStringLiteral("srvdbcfg.db");
    QTest::newRow("legacy srvdbcfg.mdb") << QStringLiteral("srvdbcfg.mdb");
}

void TestDbConfigStore::userDataFolderGetsAnEmptyDatabaseOnce()
{
    QFETCH(QString, present);
    AppFixture app;
    const QString folder = app.file(QStringLiteral("share/muhe-sms"));
    if (!present.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        // The file closes at the end of this block, so its content is on disk before the folder is
        // examined.
        QFile file(folder + QLatin1Char('/') + present);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    QCOMPARE(ensureLocalConfigDatabase(folder), QString());
    const QString db = folder + QStringLiteral("/srvdbcfg.db");
    if (!present.isEmpty()) {
        QFile kept(folder + QLatin1Char('/') + present);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));
        // An existing srvdbcfg.mdb counts as a configuration too: no srvdbcfg.db may appear beside
        // it.
        QCOMPARE(QFile::exists(db), present == QLatin1String("srvdbcfg.db"));
        return;
    }
    QCOMPARE(QFile::permissions(db) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // Set before the registry is built, because its constructor makes the definitions from the
    // context.
    app.context.AppDir = folder;
    ConnectionRegistry registry(app.context);
    // Reading throws if the table is missing, so empty settings show that the new file already has
    // its table.
    QVERIFY(DbConfigStore(registry, app.context.LocalCfgDefName).readGatewaySettings().account.isEmpty());
    QCOMPARE(ensureLocalConfigDatabase(folder), QString()); // a second start leaves it alone
}

QTEST_GUILESS_MAIN(TestDbConfigStore)
#include "tst_dbconfigstore.moc"
