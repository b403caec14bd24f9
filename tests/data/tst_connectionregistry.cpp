/*
 * Tests the database connections from their definitions to the pool that lends them. A
 * ConnectionRegistry holds named definitions, odbcConnectionString turns a server definition into
 * the text for the driver, and connect lends a PooledConnection that goes back when its scope
 * ends. Most of the pool tests follow openConnectionCount, which counts lent and idle connections
 * together, and shape the lifetimes with inner blocks. They open the local database of an
 * AppFixture, so they need no server, but createConfigDatabase has to run before the first
 * connect.
 */
#include "appfixture.h"
#include "data/connections/connectiondefinition.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/connections/datamodule.h"
#include "data/sqlserver/freetdsconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

// Registers `count` more local definitions, acct-1 … acct-<count>, each its own connection.
void addLocalDefinitions(ConnectionRegistry& registry, int count)
{
    // All definitions name the same database file. The pool still keeps them apart by definition
    // name, so a test gets many separate connections out of one file.
    for (int i = 1; i <= count; ++i)
        registry.AddConnectionDefinition(ConnectionKind::LocalFile, QStringLiteral("SQLite"), QString(),
                                         QStringLiteral("srvdbcfg.db"), QString(), QString(),
                                         QStringLiteral("acct-%1").arg(i));
}

// Takes every file descriptor the process has left (under a lowered limit), until it goes.
class DescriptorsTaken {
public:
    // Lowers the limit first and then uses up what is left, so the next open in this process fails
    // with "Too many open files".
    DescriptorsTaken()
    {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lowered = m_limit;
        // At most 1024, so the loop stays short on systems that allow a great many descriptors.
        // Only the soft limit changes; the hard one stays, which is what lets the destructor raise
        // the soft one again.
        lowered.rlim_cur = std::min<rlim_t>(m_limit.rlim_cur, 1024);
        setrlimit(RLIMIT_NOFILE, &lowered);
        takeTheRest();
    }
    // Can be called again later to take descriptors that were closed in the meantime.
    void takeTheRest()
    {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // The failing open is the normal way out of the loop: it means no descriptor is left.
            if (fd < 0)
                break;
            m_taken.push_back(fd);
        }
    }
    ~DescriptorsTaken()
    {
        for (const int fd : m_taken)
            ::close(fd);
        // Restores the limit saved at the start, since it applies to the whole process and later
        // tests need their descriptors.
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    rlimit m_limit{};
    // The descriptors held, closed again by the destructor.
    std::vector<int> m_taken;
};

} // namespace

// Each test builds its own registry, directly or through a DataModule, so no definition or pooled
// connection passes from one test to the next.
class TestConnectionRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dataModuleCreation();
    void serverDefinitionParameters_data();
    void serverDefinitionParameters();
    void duplicateAndUnknownDefinitionsAreIgnored();
    void odbcConnectionString_data();
    void odbcConnectionString();
    void valueThatCannotBeQuotedIsRefused_data();
    void valueThatCannotBeQuotedIsRefused();
    void emptyLoginNameIsRefused();
    void requireGoesThroughOurFreeTdsConf();
    void poolLendsOneConnectionPerThread();
    void rebuildAndCloseCloseTheConnections();
    void otherThreadsCloseTheirOwn_data();
    void otherThreadsCloseTheirOwn();
    void idleConnectionsExpire();
    void idleConnectionsAreBounded();
    void outOfDescriptorsClosesTheIdleOnes();
    void unknownDefinitionFails();
};

void TestConnectionRegistry::dataModuleCreation()
{
    AppFixture app;
    // A leftover upgrader and what downloads that a killed process left go; files of other
    // names stay.
    const QStringList ours{QStringLiteral("KelUpgrader"), QStringLiteral("KelUpgrader.a1B2c3.part"),
                           QStringLiteral("KelUpgrader.ZZZZZZ.part")};
    // Each name misses the pattern in one respect: no middle part, three characters instead of
    // six, something after .part, a dash among the six, or a different name in front.
    const QStringList others{QStringLiteral("KelUpgrader.part"),
                             QStringLiteral("KelUpgrader.abc.part"),
                             QStringLiteral("KelUpgrader.a1B2c3.part.keep"),
                             QStringLiteral("KelUpgrader.a1-2c3.part"),
                             QStringLiteral("Other.a1B2c3.part"),
                             QStringLiteral("KelUpgrader2.a1B2c3.part")};
    // The files have to exist before create() runs, because that is the call expected to clear
    // them away.
    for (const QString& name : ours + others)
        app.writeFile(name, "left over");
    DataModule dataModule(app.context);
    // create() returns a text, and an empty one means that it succeeded.
    QCOMPARE(dataModule.create(), QString());
    QVERIFY(app.context.DataModuleCreated);
    ConnectionRegistry& registry = dataModule.registry();

    QVERIFY(app.context.NoUpgradePending);
    for (const QString& name : ours)
        QVERIFY2(!QFile::exists(app.file(name)), qPrintable(name));
    for (const QString& name : others)
        QVERIFY2(QFile::exists(app.file(name)), qPrintable(name));
    QVERIFY(app.context.UpdateInfoUrl.get().endsWith(QLatin1String("/down/upload/soft/x64/1.4/c/clt.ini")));
    QVERIFY(registry.active());
    // Before a login there is just the local definition, however often it is rebuilt.
    QCOMPARE(registry.definitionNames(), QStringList{app.context.LocalCfgDefName});
    // A rebuild starts from nothing, so the local definition must not appear twice.
    registry.RegisterConnectionDefs();
    QCOMPARE(registry.definitionNames(), QStringList{app.context.LocalCfgDefName});
    // The lists are compared entry by entry, so the order of the parameters counts as well as
    // their values. The database is given with its full path in the application folder.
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
    // The login name alone decides: with a name and an empty password the definition still uses
    // the login and not the system's own authentication.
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
    registry.AddConnectionDefinition(ConnectionKind::Server, QStringLiteral("MSSQL"), QStringLiteral("db1"),
                                     QStringLiteral("KEL_A"), login, password, QStringLiteral("acc"));
    // An empty login or password keeps its entry, as in "Password=", so the list has the same
    // number of entries in every row.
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
    // Both calls use the name "same". The first registration has to win, as the value of Server
    // shows at the end.
    registry.AddConnectionDefinition(ConnectionKind::Server, QStringLiteral("MSSQL"), QStringLiteral("first"),
                                     QStringLiteral("A"), QStringLiteral("sa"), QString(), QStringLiteral("same"));
    registry.AddConnectionDefinition(ConnectionKind::Server, QStringLiteral("MSSQL"), QStringLiteral("second"),
                                     QStringLiteral("B"), QStringLiteral("sa"), QString(), QStringLiteral("same"));
    // The driver is not one the registry knows, so the call adds nothing, and it does so without
    // an exception.
    registry.AddConnectionDefinition(ConnectionKind::Server, QStringLiteral("Oracle"), QStringLiteral("x"),
                                     QStringLiteral("C"), QStringLiteral("sa"), QString(), QStringLiteral("other"));
    // The local definition is listed although this test never added it: the registry has it from
    // the moment it is constructed.
    QCOMPARE(registry.definitionNames(), (QStringList{app.context.LocalCfgDefName, QStringLiteral("same")}));
    QCOMPARE(registry.definition(QStringLiteral("same"))->value(QStringLiteral("Server")), QStringLiteral("first"));
}

void TestConnectionRegistry::odbcConnectionString_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<bool>("serverOffersEncryption");
    QTest::addColumn<QString>("expected");
    // Every login asks for no session language (the server's words are then those the ERP
    // sees), names the program and raises the text size.
    const QString tail = QStringLiteral("APP=%1;Language=;TextSize=%2;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=")
                             .arg(QCoreApplication::applicationName())
                             .arg(kTextSize);
    // FreeTDS's driver has no port for SERVER= without PORT=: SQL Server's own is written out.
    QTest::newRow("host without a port")
        << QStringLiteral("10.1.2.3") << QStringLiteral("sa") << QStringLiteral("pw") << QString() << false
        << QStringLiteral("DRIVER={SQL Server};SERVER=10.1.2.3;PORT=1433;DATABASE=KEL;UID=sa;PWD=pw;") + tail +
               QStringLiteral("request;");
    // The part after the comma becomes PORT, and the dot, which stands for the local machine, is
    // written as 127.0.0.1. An empty password still gives PWD=.
    QTest::newRow("port and local dot")
        << QStringLiteral(".,1533") << QStringLiteral("sa") << QString() << QString() << false
        << QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;PORT=1533;DATABASE=KEL;UID=sa;PWD=;") + tail +
               QStringLiteral("request;");
    // The semicolons make the value need braces, so DATABASE=master stays part of the password.
    // Its own closing brace does no harm because no semicolon follows it inside the value; the
    // driver sees the end only at the final brace.
    QTest::newRow("password cannot add keywords")
        << QStringLiteral("h") << QStringLiteral("sa") << QStringLiteral("x;DATABASE=master;{a}") << QString() << false
        << QStringLiteral("DRIVER={SQL Server};SERVER=h;PORT=1433;DATABASE=KEL;UID=sa;PWD={x;DATABASE=master;{a}};") +
               tail + QStringLiteral("request;");
    // Under request everything is encrypted when the server offers encryption: FreeTDS's require,
    // without authorities, checks no certificate.
    QTest::newRow("request, server offering encryption")
        << QStringLiteral("h,1533") << QStringLiteral("sa") << QStringLiteral("pw") << QString() << true
        << QStringLiteral("DRIVER={SQL Server};SERVER=h;PORT=1533;DATABASE=KEL;UID=sa;PWD=pw;") + tail +
               QStringLiteral("require;");
    // The setting outweighs what the server offers: with off the route's wish to encrypt
    // everything is ignored.
    QTest::newRow("off stays off") << QStringLiteral("h") << QStringLiteral("sa") << QStringLiteral("pw")
                                   << QStringLiteral("off") << true
                                   << QStringLiteral(
                                          "DRIVER={SQL Server};SERVER=h;PORT=1433;DATABASE=KEL;UID=sa;PWD=pw;") +
                                          tail + QStringLiteral("off;");
}

void TestConnectionRegistry::odbcConnectionString()
{
    QFETCH(QString, server);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, encrypt);
    QFETCH(bool, serverOffersEncryption);
    QFETCH(QString, expected);
    ConnectionDefinition definition;
    definition.kind = ConnectionKind::Server;
    definition.parameters = definitionParameters(ConnectionKind::Server, QStringLiteral("MSSQL"), server,
                                                 QStringLiteral("KEL"), login, password, QString());
    ConnectionRoute route;
    // The route is filled in by hand, so the row decides what the server offers and none has to be
    // asked.
    route.encryptEverything = serverOffersEncryption;
    // The namespace has to be written out, because inside this class the plain name means the test
    // slot, which hides the function.
    QCOMPARE(muhe::odbcConnectionString(definition, ErpEncryption::fromSettings(encrypt, QString()), route), expected);
}

void TestConnectionRegistry::valueThatCannotBeQuotedIsRefused_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("encrypt");
    // The value contains a closing brace followed by a semicolon, which would end the braces early
    // and turn the rest into a keyword. No quoting helps here, so the value must be refused.
    QTest::newRow("password ending a braced value")
        << QStringLiteral("h") << QStringLiteral("a};DATABASE=x") << QStringLiteral("request");
    // Under require the host goes into freetds.conf, where a line break or a comment sign would
    // add or hide a setting.
    QTest::newRow("host with a line break")
        << QStringLiteral("h\n\tca file = /tmp/x") << QStringLiteral("pw") << QStringLiteral("require");
    QTest::newRow("host with a comment sign")
        << QStringLiteral("h#x,1433") << QStringLiteral("pw") << QStringLiteral("require");
    // Digits alone are accepted as a port, so the text after 1433 cannot slip into the connection
    // settings. The next row expects the same under request, where the port goes into the
    // connection string instead of freetds.conf.
    QTest::newRow("port that is no number")
        << QStringLiteral("h,1433;x") << QStringLiteral("pw") << QStringLiteral("require");
    QTest::newRow("port that is no number, request")
        << QStringLiteral("h,14x3") << QStringLiteral("pw") << QStringLiteral("request");
}

void TestConnectionRegistry::valueThatCannotBeQuotedIsRefused()
{
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, encrypt);
    ConnectionDefinition definition;
    definition.parameters = definitionParameters(ConnectionKind::Server, QStringLiteral("MSSQL"), server,
                                                 QStringLiteral("KEL"), QStringLiteral("sa"), password, QString());
    // Passes only if a DatabaseError is thrown. The refusal comes while the text is being built,
    // before anything is sent to a server.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             muhe::odbcConnectionString(definition, ErpEncryption::fromSettings(encrypt, QString())));
}

// Without a login name FreeTDS would try Kerberos and report no more than a failed connection.
void TestConnectionRegistry::emptyLoginNameIsRefused()
{
    ConnectionDefinition definition;
    definition.parameters = definitionParameters(ConnectionKind::Server, QStringLiteral("MSSQL"), QStringLiteral("h"),
                                                 QStringLiteral("KEL"), QString(), QString(), QString());
    // Written out instead of using the macro because the message is checked too: it must tell the
    // user that the login name is not filled in. QFAIL returns from the test when nothing was
    // thrown.
    try {
        muhe::odbcConnectionString(definition);
        QFAIL("no error");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("未填写登录名")), qPrintable(error.message()));
    }
}

// FreeTDS takes the authorities and the host-name check only from freetds.conf: a section of
// ours, named in the connection string, carries them.
void TestConnectionRegistry::requireGoesThroughOurFreeTdsConf()
{
    // Has to come before the connection string is built, as the section is written into the file
    // prepared for this process. The test later finds that file through the FREETDSCONF variable.
    FreeTdsConfig::prepareProcess();
    ConnectionDefinition definition;
    definition.parameters =
        definitionParameters(ConnectionKind::Server, QStringLiteral("MSSQL"), QStringLiteral("sqlhost,1533"),
                             QStringLiteral("KEL"), QStringLiteral("sa"), QStringLiteral("pw"), QString());
    const QString text =
        muhe::odbcConnectionString(definition, ErpEncryption::fromSettings(QStringLiteral("require"), QString()));
    // Host and port are absent from the text because the section carries them. The section's name
    // ends in hexadecimal digits that the test cannot predict, so it is captured and used to look
    // up the section in the file.
    const QRegularExpressionMatch section =
        QRegularExpression(QStringLiteral("^DRIVER=\\{SQL Server\\};SERVERNAME=(muhe-sms-[0-9a-f]+);DATABASE=KEL;"
                                          "UID=sa;PWD=pw;APP=[^;]+;Language=;TextSize=\\d+;TDS_Version=7.4;"
                                          "ClientCharset=UTF-8;Encryption=require;$"))
            .match(text);
    QVERIFY2(section.hasMatch(), qPrintable(text));

    QFile conf(qEnvironmentVariable("FREETDSCONF"));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(conf.readAll());
    // "sqlhost,1533" has been split into its host and port lines. With the second setting left
    // empty, the authorities are those of the system, and the certificate has to match the host
    // name.
    const QString expected = QStringLiteral("[%1]\n\thost = sqlhost\n\tport = 1533\n\ttds version = 7.4\n"
                                            "\tencryption = require\n\tca file = system\n"
                                            "\tcheck certificate hostname = yes\n\tenable tls v1 = no\n")
                                 .arg(section.captured(1));
    // Looks for the section anywhere in the file, so text before or after it does not matter.
    QVERIFY2(written.contains(expected), qPrintable(written));
    // Beside it only the lock that tells the folder is in use.
    QCOMPARE(QFileInfo(conf.fileName()).absoluteDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral("freetds.conf"), QStringLiteral("owner.lock")}));
    // The two flags are the ones that must be missing: neither the group nor others may list the
    // folder.
    QCOMPARE(QFile::permissions(QFileInfo(conf.fileName()).absolutePath()) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
}

void TestConnectionRegistry::poolLendsOneConnectionPerThread()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    const QString name = app.context.LocalCfgDefName;
    {
        // The inner block matters: at its end the connection goes back to the pool, and the next
        // connect can find it there.
        PooledConnection first = registry.connect(name);
        QVERIFY(first.database().isOpen());
    }
    {
        PooledConnection again = registry.connect(name); // the same connection, from the pool
        QCOMPARE(registry.openConnectionCount(), 1);
        // A connection that is lent out is not shared, so the same thread gets a second one. Both
        // are idle in the pool after this block.
        PooledConnection second = registry.connect(name); // the first is lent out
        QCOMPARE(registry.openConnectionCount(), 2);
    }
    // The main thread has two idle connections at this point, yet the new thread must not get
    // either of them and opens its own.
    std::thread other([&] {
        PooledConnection own = registry.connect(name);
        // Declared after the connection, so it is destroyed first and no query is left on the
        // database when the connection goes back.
        QSqlQuery query(own.database());
        query.exec(QStringLiteral("select 1"));
    });
    other.join();
    // The two of this thread and the one of the other. That thread ended without calling
    // closeThreadConnections, so its connection is still counted.
    QCOMPARE(registry.openConnectionCount(), 3);

    // A connection left through an exception may be broken: it is closed, not pooled.
    try {
        // Takes one of the two idle connections. The exception destroys it while the stack
        // unwinds, and the count falls from 3 to 2 because it does not return to the pool.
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
        // Leaves one idle connection behind, which the next block then borrows; that is why the
        // count there is 1 and not 2.
        PooledConnection idle = registry.connect(name);
    }
    {
        PooledConnection lent = registry.connect(name);
        QCOMPARE(registry.openConnectionCount(), 1);
        registry.RegisterConnectionDefs();
        QCOMPARE(registry.openConnectionCount(), 1); // the lent one closes when it comes back
        // A rebuild must not pull the database away from code that is still working with it.
        QVERIFY(lent.database().isOpen());
    }
    // The connection belongs to the definitions from before the rebuild, so on its return it is
    // closed instead of being kept.
    QCOMPARE(registry.openConnectionCount(), 0);

    {
        PooledConnection idle = registry.connect(name);
    }
    // The connection is idle and was opened on this same thread, so close() can end it at once.
    registry.close();
    QVERIFY(!registry.active());
    QCOMPARE(registry.openConnectionCount(), 0);
}

void TestConnectionRegistry::otherThreadsCloseTheirOwn_data()
{
    QTest::addColumn<bool>("rebuild");
    QTest::newRow("rebuilt definitions") << true;
    QTest::newRow("closed registry") << false;
}

// Qt SQL wants a connection closed on the thread that opened it: a rebuild or close on another
// thread (the service controller, the main thread) leaves it to its own thread, which closes it
// when it next uses the pool or before it ends.
void TestConnectionRegistry::otherThreadsCloseTheirOwn()
{
    QFETCH(bool, rebuild);
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    const QString name = app.context.LocalCfgDefName;

    // Three signals keep the two threads in step: the owner reports its idle connection, this
    // thread reports that it has rebuilt or closed, and the owner sends back the count it sees
    // afterwards.
    std::promise<void> opened;
    std::promise<void> retired;
    std::promise<int> afterReturn;
    std::thread owner([&] {
        {
            PooledConnection idle = registry.connect(name);
        }
        opened.set_value();
        // The wait has a limit so that the owner ends by itself if the signal does not come.
        if (retired.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return;
        if (rebuild) {
            // Asking for a connection is what makes the thread close its retired one. The fresh
            // one takes its place, so the count is 1 and not 2.
            PooledConnection fresh = registry.connect(name);
            afterReturn.set_value(registry.openConnectionCount());
        } else {
            // With the registry closed there is nothing to ask for, so the thread's old connection
            // is still open and counted here.
            afterReturn.set_value(registry.openConnectionCount());
        }
        // Has to run on this thread before it ends, since no other thread closes the connection
        // for it. It brings the count to 0 in both rows.
        registry.closeThreadConnections();
    });
    QCOMPARE(opened.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    if (rebuild)
        registry.RegisterConnectionDefs();
    else
        registry.close();
    // The rebuild or close has already returned, but the connection is still open because it
    // belongs to the other thread.
    QCOMPARE(registry.openConnectionCount(), 1);
    retired.set_value();
    auto count = afterReturn.get_future();
    QCOMPARE(count.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // After a rebuild the thread got a fresh connection in place of its retired one.
    QCOMPARE(count.get(), 1);
    owner.join();
    QCOMPARE(registry.openConnectionCount(), 0);
}

// An idle connection past its expiry is replaced when its thread next asks for one.
void TestConnectionRegistry::idleConnectionsExpire()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    // With an expiry of zero a connection is too old as soon as it is back in the pool, so the
    // test needs no waiting.
    registry.setIdleExpiry(std::chrono::milliseconds(0));
    QString first;
    {
        PooledConnection c = registry.connect(app.context.LocalCfgDefName);
        // The name serves as the connection's identity: a different name on the next loan shows
        // that a new connection was opened.
        first = c.database().connectionName();
    }
    PooledConnection again = registry.connect(app.context.LocalCfgDefName);
    QVERIFY(again.database().connectionName() != first);
    // The expired connection was closed and not merely passed over; otherwise there would be 2.
    QCOMPARE(registry.openConnectionCount(), 1);
}

// A worker visiting many account sets keeps a connection for the most recent ones only.
void TestConnectionRegistry::idleConnectionsAreBounded()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    addLocalDefinitions(registry, 100);
    QString last;
    // Each turn of the loop returns its connection before the next one is opened, so the
    // connections become idle in the order of their numbers.
    for (int i = 1; i <= 100; ++i) {
        PooledConnection c = registry.connect(QStringLiteral("acct-%1").arg(i));
        last = c.database().connectionName();
    }
    // The bound is 64 idle connections per thread, so acct-37 to acct-100 are left and the 36
    // older ones have been closed.
    QCOMPARE(registry.openConnectionCount(), 64);
    {
        // Borrowing and returning it also makes it the most recently used again, so it is not the
        // next to go.
        PooledConnection again = registry.connect(QStringLiteral("acct-100")); // still pooled
        QCOMPARE(again.database().connectionName(), last);
    }
    {
        PooledConnection oldest = registry.connect(QStringLiteral("acct-1")); // opened anew
        // The bound applies to idle connections, not to lent ones: 64 idle and 1 lent make 65.
        // When the lent one comes back, the oldest idle one has to leave.
        QCOMPARE(registry.openConnectionCount(), 65);
    }
    QCOMPARE(registry.openConnectionCount(), 64); // acct-37, now the least recently used, went
}

// With every descriptor taken, a connection closes the thread's idle ones to get one, and the
// error log says why, once for the whole shortage.
void TestConnectionRegistry::outOfDescriptorsClosesTheIdleOnes()
{
    AppFixture app;
    app.createConfigDatabase();
    ConnectionRegistry registry(app.context);
    addLocalDefinitions(registry, 5);
    // The result is not kept, so each connection returns to the pool at the end of its statement
    // and three idle ones remain.
    for (int i = 1; i <= 3; ++i)
        registry.connect(QStringLiteral("acct-%1").arg(i));
    QCOMPARE(registry.openConnectionCount(), 3);
    {
        // Created after the three connections are open, so that they hold the only descriptors the
        // registry can win back.
        DescriptorsTaken taken;
        PooledConnection fourth = registry.connect(QStringLiteral("acct-4"));
        QVERIFY(fourth.database().isOpen());
        // All three idle connections were given up, not just as many as the new one needed.
        QCOMPARE(registry.openConnectionCount(), 1);
        // Nothing idle is left to give: the failure names the cause.
        taken.takeTheRest();
        // The fourth connection is lent out and must not be closed for the fifth, so this attempt
        // has to fail with the system's reason in its message.
        try {
            registry.connect(QStringLiteral("acct-5"));
            QFAIL("connected without a descriptor");
        } catch (const DatabaseError& error) {
            QVERIFY2(error.message().contains(QLatin1String("Too many open files")), qPrintable(error.message()));
        }
    }
    // Read after the block, when the descriptors are free again; opening the log needs one itself.
    const QString log = app.errorLogText();
    // Two connects ran into the shortage, but it is one shortage and gives one entry, which names
    // the definition that met it first.
    QCOMPARE(log.count(QLatin1String("[pool_10007]")), 1);
    QVERIFY2(log.contains(QLatin1String("acct-4")) && log.contains(QLatin1String("Too many open files")),
             qPrintable(log));
    // The shortage leaves no lasting mark: the definition that failed a moment ago connects as
    // usual.
    PooledConnection fifth = registry.connect(QStringLiteral("acct-5"));
    QVERIFY(fifth.database().isOpen());
}

void TestConnectionRegistry::unknownDefinitionFails()
{
    AppFixture app;
    ConnectionRegistry registry(app.context);
    // An unknown name is reported by an exception, so a caller does not get an unopened connection
    // to check for.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, registry.connect(QStringLiteral("nope")));
}

QTEST_GUILESS_MAIN(TestConnectionRegistry)
#include "tst_connectionregistry.moc"
