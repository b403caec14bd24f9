#include "appfixture.h"
#include "data/erpencryption.h"
#include "data/inifile.h"
#include "data/localconfig.h"

#include <QTest>

using namespace muhe;
using muhe::test::AppFixture;

class TestLocalConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingFileReadsDefaults();
    void reads_data();
    void reads();
    void writeKeepsTheRestOfTheFile_data();
    void writeKeepsTheRestOfTheFile();
    void endpointOverrides();
    void erpTimeouts();
    void erpEncryption_data();
    void erpEncryption();
    void dispatchPace_data();
    void dispatchPace();
};

void TestLocalConfig::missingFileReadsDefaults()
{
    AppFixture app;
    QCOMPARE(readMoreSoft(app.dir.path()), 0);
    QCOMPARE(readSoftId(app.dir.path()), -1);
    QVERIFY(writeSoftId(app.dir.path(), 92));
    QCOMPARE(app.readFile(QStringLiteral("config.ini")), QByteArray("[Other]\r\nSoft_ID=92\r\n"));
    QCOMPARE(readSoftId(app.dir.path()), 92);
}

void TestLocalConfig::reads_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("moreSoft");
    QTest::addColumn<int>("softId");
    QTest::newRow("both") << QByteArray("[Other]\r\nMoreSoft=1\r\nSoft_ID=12\r\n") << 1 << 12;
    QTest::newRow("key missing") << QByteArray("[Other]\r\nSoft_ID=5\r\n") << 0 << 5;
    QTest::newRow("other section only") << QByteArray("[Main]\nMoreSoft=1\nSoft_ID=3\n") << 0 << -1;
    QTest::newRow("case and spaces") << QByteArray("[other]\n  moresoft = 2 \nSOFT_ID=\"7\"\n") << 2 << 7;
    QTest::newRow("hexadecimal") << QByteArray("[Other]\nMoreSoft=$10\nSoft_ID=0x1F\n") << 16 << 31;
    QTest::newRow("not a number") << QByteArray("[Other]\nMoreSoft=yes\nSoft_ID=\n") << 0 << -1;
    QTest::newRow("first section wins") << QByteArray("[Other]\nSoft_ID=1\n[Other]\nSoft_ID=2\n") << 0 << 1;
    QTest::newRow("comment is no key") << QByteArray("[Other]\n;Soft_ID=4\n#MoreSoft=1\n") << 0 << -1;
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF[Other]\nMoreSoft=1\n") << 1 << -1;
}

void TestLocalConfig::reads()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, moreSoft);
    QFETCH(int, softId);
    AppFixture app;
    app.writeFile(QStringLiteral("config.ini"), ini);
    QCOMPARE(readMoreSoft(app.dir.path()), moreSoft);
    QCOMPARE(readSoftId(app.dir.path()), softId);
}

void TestLocalConfig::writeKeepsTheRestOfTheFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("value replaced")
        << QByteArray("; settings\r\n[Main]\r\nA=1\r\n\r\n[Other]\r\nMoreSoft=1\r\nsoft_id = 3\r\n[Z]\r\nB=2\r\n")
        << QByteArray("; settings\r\n[Main]\r\nA=1\r\n\r\n[Other]\r\nMoreSoft=1\r\nsoft_id =92\r\n[Z]\r\nB=2\r\n");
    QTest::newRow("key added at the end of its section") << QByteArray("[Other]\nMoreSoft=0\n\n[Z]\nB=2\n")
                                                         << QByteArray("[Other]\nMoreSoft=0\nSoft_ID=92\n\n[Z]\nB=2\n");
    QTest::newRow("section added") << QByteArray("[Main]\r\nA=1")
                                   << QByteArray("[Main]\r\nA=1\r\n[Other]\r\nSoft_ID=92\r\n");
    QTest::newRow("mark kept") << QByteArray("\xEF\xBB\xBF[Other]\nSoft_ID=1\n")
                               << QByteArray("\xEF\xBB\xBF[Other]\nSoft_ID=92\n");
    // Only the first mark is the file's: a second one is part of its first line, which then is
    // no section header, before the write and after it.
    QTest::newRow("second mark kept in its line")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[Other]\nSoft_ID=1\n")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[Other]\nSoft_ID=1\n[Other]\nSoft_ID=92\n");
}

void TestLocalConfig::writeKeepsTheRestOfTheFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    AppFixture app;
    app.writeFile(QStringLiteral("config.ini"), before);
    QVERIFY(writeSoftId(app.dir.path(), 92));
    QCOMPARE(app.readFile(QStringLiteral("config.ini")), after);
}

void TestLocalConfig::endpointOverrides()
{
    AppFixture app;
    const QString builtInSite = app.context.SiteUrl;
    app.writeFile(QStringLiteral("config.ini"),
                  "[Endpoints]\nGateway=http://127.0.0.1:8080/smsv2\nTimeServer=127.0.0.1:1123\n");
    applyEndpointOverrides(app.context);
    QCOMPARE(app.context.GatewayUrl, QStringLiteral("http://127.0.0.1:8080/smsv2"));
    QCOMPARE(app.context.TimeServer, QStringLiteral("127.0.0.1:1123"));
    QCOMPARE(app.context.SiteUrl, builtInSite);
}

// A time limit of 0 would mean none at all: only positive numbers replace the defaults.
void TestLocalConfig::erpTimeouts()
{
    AppFixture app;
    QCOMPARE(app.context.ErpLoginTimeout.load(), 15);
    QCOMPARE(app.context.ErpQueryTimeout.load(), 30);
    app.writeFile(QStringLiteral("config.ini"), "[Erp]\nQueryTimeout=5\nLoginTimeout=0\n");
    applyErpTimeouts(app.context);
    QCOMPARE(app.context.ErpQueryTimeout.load(), 5);
    QCOMPARE(app.context.ErpLoginTimeout.load(), 15);
}

void TestLocalConfig::erpEncryption_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("trustedCertificate"); // relative to the folder
    QTest::newRow("no setting: request") << QByteArray() << QStringLiteral("request") << QString();
    QTest::newRow("off") << QByteArray("[Erp]\nEncrypt= Off \n") << QStringLiteral("off") << QString();
    QTest::newRow("require with a certificate")
        << QByteArray("[Erp]\nEncrypt=require\nTrustedCertificate=certs/erp.pem\n") << QStringLiteral("require")
        << QStringLiteral("certs/erp.pem");
    // A mistyped value must not weaken the connection.
    QTest::newRow("unknown value: require")
        << QByteArray("[Erp]\nEncrypt=requried\n") << QStringLiteral("require") << QString();
}

void TestLocalConfig::erpEncryption()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, mode);
    QFETCH(QString, trustedCertificate);
    AppFixture app;
    app.writeFile(QStringLiteral("config.ini"), ini);
    applyErpEncryption(app.context);
    const ErpEncryption encryption = ErpEncryption::of(app.context);
    QCOMPARE(encryption.modeName(), mode);
    QCOMPARE(encryption.trustedCertificate, trustedCertificate.isEmpty() ? QString() : app.file(trustedCertificate));
}

void TestLocalConfig::dispatchPace_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("rowsPerVisit");
    QTest::addColumn<int>("maxRate");
    QTest::newRow("absent: one row per visit, no cap") << QByteArray("[Other]\nMoreSoft=1\n") << 1 << 0;
    QTest::newRow("both") << QByteArray("[Dispatch]\nRowsPerVisit=1000\nMaxRate=20\n") << 1000 << 20;
    QTest::newRow("nonsense falls back") << QByteArray("[Dispatch]\nRowsPerVisit=0\nMaxRate=-5\n") << 1 << 0;
    QTest::newRow("not numbers") << QByteArray("[Dispatch]\nRowsPerVisit=all\nMaxRate=fast\n") << 1 << 0;
}

void TestLocalConfig::dispatchPace()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, rowsPerVisit);
    QFETCH(int, maxRate);
    AppFixture app;
    app.context.RowsPerVisit = 7; // every setting is replaced, also by its default
    app.context.MaxRate = 7;
    app.writeFile(QStringLiteral("config.ini"), ini);
    applyDispatchPace(app.context);
    QCOMPARE(app.context.RowsPerVisit.load(), rowsPerVisit);
    QCOMPARE(app.context.MaxRate.load(), maxRate);
}

QTEST_GUILESS_MAIN(TestLocalConfig)
#include "tst_localconfig.moc"
