/*
 * Tests how config.ini is read, written back and applied to the application context, working on a
 * real file in the folder of the AppFixture that each test creates for itself. The usual path is
 * to put bytes into config.ini, call a reader or an apply function, then compare the returned
 * number or the context's fields. The file has to be written before that call, since the checks
 * look at what the call took from it. Slots ending in _data fill a table, and Qt Test runs the
 * slot of the same name once per row, so rows share no file or context.
 */
#include "appfixture.h"
#include "data/config/inifile.h"
#include "data/config/localconfig.h"
#include "data/sqlserver/erpencryption.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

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
    void settingsProblems_data();
    void settingsProblems();
    void unreadableFileFailsClosed_data();
    void unreadableFileFailsClosed();
};

// No config.ini is written beforehand, so the first two reads show the fallbacks, 0 for MoreSoft
// and -1 for Soft_ID. The write then has to create both the file and its section.
void TestLocalConfig::missingFileReadsDefaults()
{
    AppFixture app;
    QCOMPARE(readMoreSoft(app.dir.path()), 0);
    QCOMPARE(readSoftId(app.dir.path()), -1);
    QVERIFY(writeSoftId(app.dir.path(), 92));
    // Comparing the exact bytes pins the CRLF line ends of a newly created file, which reading the
    // number back would not show.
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
    // Keys count only under [Other]: the same names under [Main] leave both values at their
    // fallbacks.
    QTest::newRow("other section only") << QByteArray("[Main]\nMoreSoft=1\nSoft_ID=3\n") << 0 << -1;
    // Section and key names match in any case, spaces around key and value are dropped, and a pair
    // of double quotes around the value is removed, so "7" reads as 7.
    QTest::newRow("case and spaces") << QByteArray("[other]\n  moresoft = 2 \nSOFT_ID=\"7\"\n") << 2 << 7;
    // Both the $ and the 0x prefix mean base 16: $10 is 16 and 0x1F is 31.
    QTest::newRow("hexadecimal") << QByteArray("[Other]\nMoreSoft=$10\nSoft_ID=0x1F\n") << 16 << 31;
    // A word and an empty value end in the same fallbacks as a missing key, 0 and -1.
    QTest::newRow("not a number") << QByteArray("[Other]\nMoreSoft=yes\nSoft_ID=\n") << 0 << -1;
    QTest::newRow("first section wins") << QByteArray("[Other]\nSoft_ID=1\n[Other]\nSoft_ID=2\n") << 0 << 1;
    QTest::newRow("comment is no key") << QByteArray("[Other]\n;Soft_ID=4\n#MoreSoft=1\n") << 0 << -1;
    // The three bytes are the UTF-8 byte-order mark. Unless the reader skips it, the first line
    // does not begin with a bracket and the section is missed.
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

// The test writes 92 in each row, so the two columns differ just by that value and by what has to
// be added to hold it.
void TestLocalConfig::writeKeepsTheRestOfTheFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // The existing key is found in any case and keeps its spelling. What follows the equals sign
    // is replaced whole, so "soft_id = 3" becomes "soft_id =92": the space before the sign stays,
    // the one after it goes.
    QTest::newRow("value replaced")
        << QByteArray("; settings\r\n[Main]\r\nA=1\r\n\r\n[Other]\r\nMoreSoft=1\r\nsoft_id = 3\r\n[Z]\r\nB=2\r\n")
        << QByteArray("; settings\r\n[Main]\r\nA=1\r\n\r\n[Other]\r\nMoreSoft=1\r\nsoft_id =92\r\n[Z]\r\nB=2\r\n");
    // The new line goes after the section's last line with content, before the blank line that
    // separates it from [Z], and takes the LF ending of this file instead of CRLF.
    QTest::newRow("key added at the end of its section") << QByteArray("[Other]\nMoreSoft=0\n\n[Z]\nB=2\n")
                                                         << QByteArray("[Other]\nMoreSoft=0\nSoft_ID=92\n\n[Z]\nB=2\n");
    // The last line has no line end. One must be added before the new section, or the header would
    // run on as "A=1[Other]".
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
    // Remembered before the overrides are applied: the file names no Site, so the last check can
    // show that an absent key leaves its address alone.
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
    // Checking the defaults first gives the later checks their meaning: QueryTimeout=5 replaces
    // 30, while LoginTimeout=0 is refused and 15 stays.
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
    // Spaces and case in the value do not matter; the mode's name comes back in lower case.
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
    // The setting is relative, but the result is expected as a path in the fixture's folder.
    // Without a certificate the expectation has to stay empty and must not become a path to the
    // folder itself.
    QCOMPARE(encryption.trustedCertificate, trustedCertificate.isEmpty() ? QString() : app.file(trustedCertificate));
}

void TestLocalConfig::dispatchPace_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("rowsPerVisit");
    QTest::addColumn<int>("maxRate");
    QTest::newRow("absent: one row per visit, no cap") << QByteArray("[Other]\nMoreSoft=1\n") << 1 << 0;
    QTest::newRow("both") << QByteArray("[Dispatch]\nRowsPerVisit=1000\nMaxRate=20\n") << 1000 << 20;
    // RowsPerVisit must be at least 1, so 0 becomes 1. MaxRate=-5 becomes 0, the value that stands
    // for no cap.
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

void TestLocalConfig::settingsProblems_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("invalid"); // the beginnings of the texts, in file order
    QTest::addColumn<QStringList>("unknown");

    // Includes values at the edge of what is taken, such as MaxRate=0 and InFlight=256, and a
    // hexadecimal QueryTimeout. The keys under [ServerAliases] are server names chosen by the
    // user, so none of them may be reported as unknown.
    QTest::newRow("every key of ours with a value it takes")
        << QByteArray("[Other]\nMoreSoft=1\nSoft_ID=92\nListRows=500\nKeepLogDays=30\nLowBalance=100\n"
                      "[Endpoints]\nGateway=https://sms.example/smsv2\nSite=http://127.0.0.1:8080\n"
                      "TimeServer=[::1]:123\n[Erp]\nLoginTimeout=5\nQueryTimeout=$10\nEncrypt=Require\n"
                      "TrustedCertificate=ca.pem\n[Dispatch]\nRowsPerVisit=100\nMaxRate=0\nInFlight=256\n"
                      "[ServerAliases]\nERPSRV=10.0.0.5,1433\nERPSRV\\SQL2008=10.0.0.5\\SQL2008\nOLD=oldhost\n")
        << QStringList() << QStringList();
    // An empty number or mode counts as not set and is not reported, unlike the empty addresses in
    // a later row.
    QTest::newRow("empty values read as defaults")
        << QByteArray("[Erp]\nLoginTimeout=\nEncrypt=\n[Dispatch]\nMaxRate=\n") << QStringList() << QStringList();
    QTest::newRow("values outside what the keys take")
        << QByteArray("[Erp]\nEncrypt=requset\nLoginTimeout=abc\n[Dispatch]\nRowsPerVisit=-5\nMaxRate=fast\n"
                      "InFlight=257\n[Other]\nKeepLogDays=-1\nLowBalance=many\n")
        << QStringList{QStringLiteral(
                           "[Erp] Encrypt=requset（第 2 行）：可取 off、request 或 require；按 require 处理"),
                       QStringLiteral("[Erp] LoginTimeout=abc（第 3 行）：可取 1 及以上的整数；用默认值 15"),
                       QStringLiteral("[Dispatch] RowsPerVisit=-5（第 5 行）：可取 1 及以上的整数；用默认值 1"),
                       QStringLiteral("[Dispatch] MaxRate=fast（第 6 行）"),
                       QStringLiteral("[Dispatch] InFlight=257（第 7 行）：可取 1 到 256 的整数；用默认值 16"),
                       QStringLiteral("[Other] KeepLogDays=-1"),
                       QStringLiteral("[Other] LowBalance=many")}
        << QStringList();
    // Covers a scheme that is not taken, ports outside the range (0 and 99999), a space in a host
    // name, and an empty Site and alias, which are problems here.
    QTest::newRow("addresses") << QByteArray(
                                      "[Endpoints]\nGateway=ftp://sms.example/smsv2\nSite=\nTimeServer=ntp.example:0\n"
                                      "[ServerAliases]\nERPSRV=10.0.0.5,99999\nBAD=\nSPACE=a host\n")
                               << QStringList{QStringLiteral("[Endpoints] Gateway=ftp://"),
                                              QStringLiteral("[Endpoints] Site="),
                                              QStringLiteral("[Endpoints] TimeServer=ntp.example:0"),
                                              QStringLiteral("[ServerAliases] ERPSRV=10.0.0.5,99999"),
                                              QStringLiteral("[ServerAliases] BAD="),
                                              QStringLiteral("[ServerAliases] SPACE=a host")}
                               << QStringList();
    // An unknown section is reported once, as a whole, so the Gateway key below it adds no entry.
    // Nope adds none either, because [erp] repeats the name [Erp] in another case.
    QTest::newRow("names that are not ours")
        << QByteArray("Stray=1\n[Endpionts]\nGateway=http://x/smsv2\n[Erp]\nLoginTimout=5\n[erp]\nNope=1\n")
        << QStringList()
        << QStringList{QStringLiteral("Stray（第 1 行）不在任何段中"),
                       QStringLiteral("[Endpionts]（第 2 行）不是本程序的段"),
                       QStringLiteral("[Erp] LoginTimout（第 5 行）不是本程序的键")};
}

// Each value a key does not take is named with what it takes and what applies instead; names
// that nothing reads are named too (a second section of a name is not read at all).
void TestLocalConfig::settingsProblems()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, invalid);
    QFETCH(QStringList, unknown);
    AppFixture app;
    app.writeFile(QStringLiteral("config.ini"), ini);
    const SettingsReport report = applySettings(app.context);
    // Has to hold first: empty problem lists mean something only if the file was read.
    QCOMPARE(report.readError, QString());
    QStringList invalidFound;
    QStringList unknownFound;
    for (const SettingProblem& problem : report.problems)
        (problem.kind == SettingProblem::Kind::Invalid ? invalidFound : unknownFound) << problem.text;
    // The sizes are compared before the loop because QCOMPARE leaves the function on failure. That
    // keeps the index in range and also catches a surplus problem that no expected text would
    // match.
    QCOMPARE(invalidFound.size(), invalid.size());
    for (qsizetype i = 0; i < invalid.size(); ++i)
        QVERIFY2(invalidFound[i].startsWith(invalid[i]), qPrintable(invalidFound[i]));
    QCOMPARE(unknownFound.size(), unknown.size());
    for (qsizetype i = 0; i < unknown.size(); ++i)
        QVERIFY2(unknownFound[i].startsWith(unknown[i]), qPrintable(unknownFound[i]));
    // What was not taken falls back as the texts say.
    if (ini.contains("Encrypt=requset")) {
        QCOMPARE(ErpEncryption::of(app.context).modeName(), QStringLiteral("require"));
        QCOMPARE(app.context.ErpLoginTimeout.load(), 15);
        QCOMPARE(app.context.RowsPerVisit.load(), 1);
        QCOMPARE(app.context.MaxRate.load(), 0);
    }
}

void TestLocalConfig::unreadableFileFailsClosed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder in its place") << QStringLiteral("folder") << QStringLiteral("是文件夹");
    QTest::newRow("a FIFO, which would block the read") << QStringLiteral("fifo") << QStringLiteral("FIFO");
    QTest::newRow("a link to /dev/zero, which never ends") << QStringLiteral("zero") << QStringLiteral("是设备");
    QTest::newRow("more than 1 MiB") << QStringLiteral("large") << QStringLiteral("大于 1048576 字节");
    // The reason stays empty because the test returns before it would look at it.
    QTest::newRow("a link to nowhere") << QStringLiteral("dangling") << QString();
}

// A config.ini that is there but cannot be read applies nothing and says why: a start on the
// defaults would turn Encrypt=require into request. Writing Soft_ID would lose the rest of it.
void TestLocalConfig::unreadableFileFailsClosed()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    AppFixture app;
    const QString path = app.file(QStringLiteral("config.ini"));
    // Each branch puts something else at the same path. The large file has 22 bytes of settings
    // before 1048576 semicolons, so it is 22 bytes over the limit; those semicolons form one
    // comment line, which leaves its size as the reason for refusal.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("large"))
        app.writeFile(QStringLiteral("config.ini"), "[Erp]\nEncrypt=require\n" + QByteArray(1024 * 1024, ';'));
    else
        QVERIFY(QFile::link(app.file(QStringLiteral("gone.ini")), path));

    const SettingsReport report = applySettings(app.context);
    if (kind == QLatin1String("dangling")) { // a link to nothing is no file: the defaults
        QCOMPARE(report.readError, QString());
        return;
    }
    QVERIFY2(report.readError.startsWith(path + QStringLiteral(" 无法读取：")), qPrintable(report.readError));
    QVERIFY2(report.readError.contains(reason), qPrintable(report.readError));
    // The write must report failure here too, since it cannot keep the contents of a file it is
    // unable to read.
    QVERIFY(!writeSoftId(app.dir.path(), 92));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalConfig)
#include "tst_localconfig.moc"
