// Encrypted connections to SQL Server through the real stack (our driver, unixODBC, FreeTDS with
// GnuTLS) against the ERP stand-in in each of its encryption modes.

#include "appfixture.h"
#include "data/config/localconfig.h"
#include "data/connections/connectionregistry.h"
#include "data/erp/erplogintest.h"
#include "data/sqlserver/freetdsconfig.h"
#include "erpstandin.h"
#include "recordingrelay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::RecordingRelay;
using standin::EncryptionMode;

namespace {

const auto kUser = QStringLiteral("sa");
// Mixes ASCII and Chinese characters, so the wire search covers UTF-16 units with a zero high byte
// as well as units where both bytes carry data.
const auto kPassword = QStringLiteral("Wire#密码2026");
const auto kSystemDb = QStringLiteral("KEL92_System");
// A text that a query carries to the server, to be looked for on the wire.
const auto kQueryMarker = QStringLiteral("只在加密中可见的标记");

enum class Trust { SystemAuthorities, StandinCertificate, AnotherCertificate };

// Gives the bytes of the text as they lie in memory, two per UTF-16 code unit in host byte order,
// which on a little-endian machine is the order TDS uses. The QByteArray constructor copies them,
// so the result doesn't depend on the lifetime of `text`.
QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The password as a LOGIN7 message carries it: each byte's nibbles swapped, then XORed with 0xA5.
QByteArray scrambled(const QString& password)
{
    QByteArray bytes = utf16(password);
    for (char& c : bytes) {
        const auto b = static_cast<quint8>(c);
        // For example, W is 57 00 in UTF-16LE: 0x57 swapped is 0x75, and XOR 0xA5 gives 0xD0; the
        // zero byte becomes 0xA5. The shift works on int and leaves bits above the low byte
        // (0x570), which the cast to quint8 drops.
        c = static_cast<char>(static_cast<quint8>(((b << 4) | (b >> 4)) ^ 0xA5));
    }
    return bytes;
}

} // namespace

class TestErpEncryption : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void requestAgainstEachServerMode_data();
    void requestAgainstEachServerMode();
    void requireWithTheRightAuthority_data();
    void requireWithTheRightAuthority();
    void refused_data();
    void refused();
    void passwordNeverOnTheWire_data();
    void passwordNeverOnTheWire();
    void userFreeTdsConfigurationNotRead_data();
    void userFreeTdsConfigurationNotRead();

private:
    ErpLogin loginTo(quint16 port) const;
    QString userDumpFile() const { return m_userFreeTds.filePath(QStringLiteral("freetds.log")); }
    // Writes the certificate `trust` names into the folder and config.ini's [Erp] settings.
    void configure(AppFixture& app, const QString& encrypt, Trust trust) const;
    // Connects as the service does (pooled, through the registry) and runs a query.
    QString queryThroughRegistry(AppFixture& app, quint16 port) const;

    QTemporaryDir m_data;
    // $FREETDS: a hostile etc/freetds.conf there, for the whole process.
    QTemporaryDir m_userFreeTds;
    std::unique_ptr<standin::ErpStandin> m_erp;
    standin::TlsIdentity m_standinIdentity;
    standin::TlsIdentity m_otherIdentity;
};

void TestErpEncryption::initTestCase()
{
    // FreeTDS looks for a section of freetds.conf in $FREETDSCONF, $FREETDS/etc/freetds.conf,
    // ~/.freetds.conf (the home from the password database, not $HOME) and
    // /etc/freetds/freetds.conf in turn, applying the [global] of each file it opens, up to the
    // first that holds the section. A user's
    // file that would break every connection and leave a dump file, set up where that search
    // reaches it before the home's; like FREETDSCONF, before any thread of the stand-in exists.
    const QString userConf = m_userFreeTds.filePath(QStringLiteral("etc/freetds.conf"));
    // QFile::open() creates the file but not its missing parent folder, so etc has to exist first.
    QVERIFY(QDir().mkpath(QFileInfo(userConf).path()));
    QFile conf(userConf);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // The single arg() fills both %1 places. The second section is named after the host that
    // loginTo() uses, so the wrong port and the dump file would apply through [global] as well as
    // through a lookup by host.
    conf.write(QStringLiteral("[global]\n\tport = 1\n\tdump file = %1\n"
                              "[127.0.0.1]\n\thost = 127.0.0.1\n\tport = 2\n\tdump file = %1\n")
                   .arg(userDumpFile())
                   .toUtf8());
    // Closing flushes the text to disk, so the file is complete before FREETDS points to its
    // folder.
    conf.close();
    qputenv("FREETDS", QFile::encodeName(m_userFreeTds.path()));
    FreeTdsConfig::prepareProcess();
    QString error;
    const auto standinIdentity =
        standin::TlsIdentity::selfSigned({QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}, &error);
    // Made for the same host names as the first identity, so trusting this one instead can fail
    // because of the authority but not because of the name.
    const auto otherIdentity =
        standin::TlsIdentity::selfSigned({QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}, &error);
    QVERIFY2(standinIdentity && otherIdentity, qPrintable(error));
    m_standinIdentity = *standinIdentity;
    m_otherIdentity = *otherIdentity;
    m_erp = std::make_unique<standin::ErpStandin>(m_data.path());
    QVERIFY(m_erp->start());
    m_erp->addLogin(kUser, kPassword);
    m_erp->createSystemDatabase(kSystemDb);
}

// Qt Test calls this before each data row. It gives the server m_standinIdentity again, so a
// certificate that refused() installed for one row doesn't reach the next.
void TestErpEncryption::init()
{
    QVERIFY(m_erp->setTlsIdentity(m_standinIdentity));
}

ErpLogin TestErpEncryption::loginTo(quint16 port) const
{
    return ErpLogin{QStringLiteral("127.0.0.1,%1").arg(port), kSystemDb, kUser, kPassword};
}

void TestErpEncryption::configure(AppFixture& app, const QString& encrypt, Trust trust) const
{
    // An empty `encrypt` still writes the key, with nothing after the equals sign.
    QString ini = QStringLiteral("[Erp]\r\nEncrypt=%1\r\n").arg(encrypt);
    if (trust != Trust::SystemAuthorities) {
        const auto& identity = trust == Trust::StandinCertificate ? m_standinIdentity : m_otherIdentity;
        app.writeFile(QStringLiteral("ca.pem"), identity.certificatePem);
        // Appended while [Erp] is the open section, so the key belongs to it. The name is
        // relative, and the file is written through the same fixture as config.ini.
        ini += QStringLiteral("TrustedCertificate=ca.pem\r\n");
    }
    app.writeFile(QStringLiteral("config.ini"), ini.toUtf8());
    // Comes after both files are written. The tests later take the settings from the same context
    // with ErpEncryption::of(), so configure() has to run before any connection.
    applyErpEncryption(app.context);
}

// Returns an empty string on success, otherwise the text of the exception or of the query's error.
// It fills the fixture's context with the login directly, since no login step of the service runs
// here, and leaves the encryption settings from configure() as they are.
QString TestErpEncryption::queryThroughRegistry(AppFixture& app, quint16 port) const
{
    const ErpLogin login = loginTo(port);
    app.context.DbServer = login.server;
    app.context.DbName = login.database;
    app.context.DbUser = login.user;
    app.context.DbPassword = login.password;
    app.context.ErpLoginOk = true;
    ConnectionRegistry registry(app.context);
    QString outcome;
    try {
        PooledConnection connection = registry.connect(app.context.SysDbDefName);
        QSqlQuery query(connection.database());
        query.setForwardOnly(true);
        // The marker travels inside the statement, which is what passwordNeverOnTheWire() searches
        // for. No account has that name, so the expected count is 0, and count(*) yields one row
        // even when nothing matches.
        if (!query.exec(
                QStringLiteral("select count(*) from xt_sysinfo where accountname = N'%1'").arg(kQueryMarker)) ||
            !query.next())
            outcome = query.lastError().text();
        else if (query.value(0).toInt() != 0)
            outcome = QStringLiteral("unexpected count");
    } catch (const std::exception& error) {
        // A refused connection arrives here as an exception and becomes the returned text, so
        // refused() can check it like any other result.
        outcome = QString::fromUtf8(error.what());
    }
    // By now the query and then the pooled connection have left the try block's scope, on the
    // normal path and after an exception alike, so nothing here still uses a connection when the
    // thread's connections are closed.
    registry.closeThreadConnections();
    return outcome;
}

void TestErpEncryption::requestAgainstEachServerMode_data()
{
    QTest::addColumn<EncryptionMode>("serverMode");
    QTest::newRow("server without encryption") << EncryptionMode::Off;
    QTest::newRow("server offering encryption") << EncryptionMode::On;
    QTest::newRow("server requiring encryption") << EncryptionMode::Required;
}

void TestErpEncryption::requestAgainstEachServerMode()
{
    QFETCH(EncryptionMode, serverMode);
    QVERIFY(m_erp->setEncryption(serverMode));
    AppFixture app;
    configure(app, QString(), Trust::SystemAuthorities); // no Encrypt=: request

    QCOMPARE(testErpLogin(loginTo(m_erp->port()), 15, ErpEncryption::of(app.context)), QString());
    QCOMPARE(queryThroughRegistry(app, m_erp->port()), QString());
}

// A server without encryption has no row here because require refuses it; refused_data() covers
// that case.
void TestErpEncryption::requireWithTheRightAuthority_data()
{
    QTest::addColumn<EncryptionMode>("serverMode");
    QTest::newRow("server offering encryption") << EncryptionMode::On;
    QTest::newRow("server requiring encryption") << EncryptionMode::Required;
}

void TestErpEncryption::requireWithTheRightAuthority()
{
    QFETCH(EncryptionMode, serverMode);
    QVERIFY(m_erp->setEncryption(serverMode));
    AppFixture app;
    configure(app, QStringLiteral("require"), Trust::StandinCertificate);

    QCOMPARE(testErpLogin(loginTo(m_erp->port()), 15, ErpEncryption::of(app.context), app.dir.path()), QString());
    QCOMPARE(queryThroughRegistry(app, m_erp->port()), QString());
    // A successful connection under require must leave no entry in the error log, the counterpart
    // of the entry that refused() looks for.
    QCOMPARE(app.errorLog(), QString());
}

void TestErpEncryption::refused_data()
{
    QTest::addColumn<EncryptionMode>("serverMode");
    QTest::addColumn<QStringList>("certificateHosts"); // empty: the stand-in's usual certificate
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<QString>("reason"); // in the message and, under require, the error log

    // Shared start of the certificate failures. Two rows stop here, and the row for another host
    // adds the exact cause.
    const QString untrusted = QStringLiteral("服务器证书未通过校验：");
    QTest::newRow("require, server without encryption")
        << EncryptionMode::Off << QStringList() << QStringLiteral("require") << Trust::StandinCertificate
        << QStringLiteral("服务器不支持加密连接，而 [Erp] Encrypt=require 要求加密");
    QTest::newRow("require, certificate of another authority")
        << EncryptionMode::On << QStringList() << QStringLiteral("require") << Trust::AnotherCertificate << untrusted;
    // The upper-case spelling also checks that the value of Encrypt is read without regard to
    // case.
    QTest::newRow("require, self-signed and the system's authorities")
        << EncryptionMode::Required << QStringList() << QStringLiteral("REQUIRE") << Trust::SystemAuthorities
        << untrusted;
    QTest::newRow("require, certificate for another host")
        << EncryptionMode::On << QStringList{QStringLiteral("erp.example")} << QStringLiteral("require")
        << Trust::StandinCertificate << untrusted + QStringLiteral("IP address mismatch");
    // The reason is just the general opening of the message, since refused() expects no particular
    // cause under off.
    QTest::newRow("off, server requiring encryption")
        << EncryptionMode::Required << QStringList() << QStringLiteral("off") << Trust::SystemAuthorities
        << QStringLiteral("连接数据库失败！详细信息：");
}

void TestErpEncryption::refused()
{
    QFETCH(EncryptionMode, serverMode);
    QFETCH(QStringList, certificateHosts);
    QFETCH(QString, encrypt);
    QFETCH(Trust, trust);
    QFETCH(QString, reason);
    if (!certificateHosts.isEmpty()) {
        QString error;
        const auto identity = standin::TlsIdentity::selfSigned(certificateHosts, &error);
        QVERIFY2(identity, qPrintable(error));
        // Replaced before configure() runs, because that writes ca.pem from this member. With the
        // old certificate in ca.pem the row would fail on the authority and never reach the host
        // name.
        m_standinIdentity = *identity;
        QVERIFY(m_erp->setTlsIdentity(m_standinIdentity));
    }
    QVERIFY(m_erp->setEncryption(serverMode));
    AppFixture app;
    configure(app, encrypt, trust);

    const QString message = testErpLogin(loginTo(m_erp->port()), 15, ErpEncryption::of(app.context), app.dir.path());
    QVERIFY2(message.startsWith(QStringLiteral("连接数据库失败！详细信息：")), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(!message.contains(kPassword));
    QVERIFY2(!queryThroughRegistry(app, m_erp->port()).isEmpty(), "the pooled connection must be refused as well");
    // The log is checked for the require rows, in either spelling, and after both connection
    // attempts. The row with off is left out.
    if (encrypt.compare(QLatin1String("off"), Qt::CaseInsensitive) != 0) {
        QVERIFY2(app.errorLog().contains(QStringLiteral("Erp_Encrypt")), qPrintable(app.errorLog()));
        QVERIFY(app.errorLog().contains(reason));
    }
    // Makes a new certificate for the usual hosts and stores it in the member; init() passes it to
    // the server before the next row.
    if (!certificateHosts.isEmpty()) {
        QString error;
        const auto identity =
            standin::TlsIdentity::selfSigned({QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}, &error);
        QVERIFY2(identity, qPrintable(error));
        m_standinIdentity = *identity;
    }
}

// Login and queries have separate columns because TDS can encrypt the login alone and then
// continue in clear. The rows here expect both to be treated alike.
void TestErpEncryption::passwordNeverOnTheWire_data()
{
    QTest::addColumn<EncryptionMode>("serverMode");
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<bool>("loginEncrypted");
    QTest::addColumn<bool>("queriesEncrypted");

    // The first row shows that the search finds the password when it does travel in clear.
    QTest::newRow("off against a server without encryption")
        << EncryptionMode::Off << QStringLiteral("off") << false << false;
    // Under request everything is encrypted when the server can: the account sets' passwords in
    // xt_sysinfo's answer and the messages too, not only the login.
    QTest::newRow("request against a server offering encryption: everything")
        << EncryptionMode::On << QStringLiteral("request") << true << true;
    QTest::newRow("request against a server without encryption: in clear, as --check says")
        << EncryptionMode::Off << QStringLiteral("request") << false << false;
    QTest::newRow("request against a server requiring encryption")
        << EncryptionMode::Required << QStringLiteral("request") << true << true;
    QTest::newRow("require against a server offering encryption")
        << EncryptionMode::On << QStringLiteral("require") << true << true;
}

void TestErpEncryption::passwordNeverOnTheWire()
{
    QFETCH(EncryptionMode, serverMode);
    QFETCH(QString, encrypt);
    QFETCH(bool, loginEncrypted);
    QFETCH(bool, queriesEncrypted);
    QVERIFY(m_erp->setEncryption(serverMode));
    AppFixture app;
    configure(app, encrypt, Trust::StandinCertificate);
    RecordingRelay relay(m_erp->port());
    QVERIFY(relay.isValid());

    QCOMPARE(testErpLogin(loginTo(relay.port()), 15, ErpEncryption::of(app.context)), QString());
    QCOMPARE(queryThroughRegistry(app, relay.port()), QString());
    // Read after both connections, so the recording holds the test login as well as the pooled
    // connection with its query.
    const QByteArray wire = relay.recorded();
    // With an empty recording the checks for absence would pass without proving anything.
    QVERIFY(!wire.isEmpty());
    // Must not appear even without encryption, because LOGIN7 carries the password in its
    // scrambled form.
    QCOMPARE(wire.contains(utf16(kPassword)), false);
    // The expectation is inverted: with loginEncrypted false, as in the first row, the scrambled
    // password has to be found; with true it must be missing.
    QCOMPARE(wire.contains(scrambled(kPassword)), !loginEncrypted);
    QCOMPARE(wire.contains(utf16(kQueryMarker)), !queriesEncrypted);
}

void TestErpEncryption::userFreeTdsConfigurationNotRead_data()
{
    QTest::addColumn<EncryptionMode>("serverMode");
    QTest::addColumn<QString>("encrypt");
    QTest::newRow("off") << EncryptionMode::Off << QStringLiteral("off");
    QTest::newRow("request, server offering encryption") << EncryptionMode::On << QStringLiteral("request");
    QTest::newRow("request, server requiring encryption") << EncryptionMode::Required << QStringLiteral("request");
    QTest::newRow("require") << EncryptionMode::On << QStringLiteral("require");
}

// With the user's freetds.conf of initTestCase in FreeTDS's path, every mode logs in (the
// connection string or our own file gives all) and no dump file appears.
void TestErpEncryption::userFreeTdsConfigurationNotRead()
{
    QFETCH(EncryptionMode, serverMode);
    QFETCH(QString, encrypt);
    QVERIFY(m_erp->setEncryption(serverMode));
    AppFixture app;
    configure(app, encrypt, Trust::StandinCertificate);

    QCOMPARE(testErpLogin(loginTo(m_erp->port()), 15, ErpEncryption::of(app.context)), QString());
    QCOMPARE(queryThroughRegistry(app, m_erp->port()), QString());
    // The folder lives as long as the test object and nothing here deletes the file, so a dump
    // left by an earlier test's connection would fail this check too.
    QVERIFY2(!QFile::exists(userDumpFile()), "the user's freetds.conf was read");
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestErpEncryption)
#include "tst_erpencryption.moc"
