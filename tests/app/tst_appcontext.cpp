/*
 * Tests the application context before and after its startup defaults, the texts and names derived
 * from them, the update addresses, and the journal time format. Each test builds its own
 * AppContext, so nothing carries over through it; the default locale, which one test changes, is
 * shared by the whole process. The expected texts are written out in full, so a change of version,
 * build number or product name has to be made here too.
 */
#include "app/appcontext.h"
#include "app/formats.h"

#include <QLocale>
#include <QTest>

using namespace muhe;

// Qt Test runs the private slots in the order declared and uses a slot ending in _data as the
// table for its namesake. As the class with Q_OBJECT sits in a .cpp file, the .moc include at the
// end is needed.
class TestAppContext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void staticInitialValues();
    void startupDefaults();
    void versionTextsIgnoreTheLocale();
    void instanceStampAndDefinitionNames();
    void stampsOfTheSameMillisecondDiffer();
    void updateAddresses();
    void journalTime_data();
    void journalTime();
};

void TestAppContext::staticInitialValues()
{
    // Nothing has been called on this context, so these are the plain member initialisers.
    // FirstDbCfgDialog is false here and becomes true only with the startup defaults.
    const AppContext context;
    QVERIFY(context.AppDir.isEmpty());
    QVERIFY(context.ProductTitle.isEmpty());
    QCOMPARE(context.ProductVersion, 0.0);
    QCOMPARE(context.BuildNo, 0);
    QVERIFY(context.DbServer.get().isEmpty());
    QVERIFY(context.accountIds().isEmpty());
    QVERIFY(context.accountNames().isEmpty());
    QCOMPARE(context.AccountCursor.load(), 0);
    QCOMPARE(context.ErpLoginOk.load(), false);
    QCOMPARE(context.FirstDbCfgDialog.load(), false);
    QCOMPARE(context.RowLoaded.load(), false);
    QCOMPARE(context.NoUpgradePending.load(), false);
}

void TestAppContext::startupDefaults()
{
    AppContext context;
    // The slash at the end is deliberate: AppDir is expected without it, so that paths can be
    // joined with "/".
    context.applyStartupDefaults(QStringLiteral("/opt/muhe/"));
    QCOMPARE(context.VerMarkS, 1);
    QCOMPARE(context.VerMarkA, 1);
    QCOMPARE(context.BuildNo, 2026061501);
    QCOMPARE(context.ProductVersion, 1.4);
    QCOMPARE(context.ServiceState.load(), kServiceOff);
    QCOMPARE(context.CurSysInfoId.load(), 0);
    QCOMPARE(context.AccountCursor.load(), 0);
    QCOMPARE(context.GwType.load(), 0);
    QCOMPARE(context.FirstDbCfgDialog.load(), true);
    QCOMPARE(context.ErpLoginOk.load(), false);
    QCOMPARE(context.DbServer.get(), QStringLiteral("."));
    QCOMPARE(context.DbUser.get(), QStringLiteral("sa"));
    QVERIFY(context.DbName.get().isEmpty());
    QVERIFY(context.DbPassword.get().isEmpty());
    QCOMPARE(context.AppDir, QStringLiteral("/opt/muhe"));
    QCOMPARE(context.ProductTitle, QStringLiteral("沐禾短信助理"));
    QCOMPARE(context.EditionName, QStringLiteral("通用版"));
    QCOMPARE(context.ConnectingText, QStringLiteral("正在连接数据库，请稍候......"));
    QVERIFY(context.SiteUrl.startsWith(QLatin1String("https://")));
    QVERIFY(context.GatewayUrl.endsWith(QLatin1String("/smsv2")));
    QVERIFY(context.accountIds().isEmpty());
    QVERIFY(context.UpdateInfoUrl.get().isEmpty()); // computed only when the data module is created
}

void TestAppContext::versionTextsIgnoreTheLocale()
{
    // A decimal comma in the user's locale must not turn 1.4 into 1,4.
    const QLocale previous;
    // The default locale applies to the whole process, so it is set before the context computes
    // its texts and put back below for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AppContext context;
    context.applyStartupDefaults(QStringLiteral("/tmp"));
    QCOMPARE(context.applicationTitle(), QStringLiteral("沐禾短信助理1.4"));
    QCOMPARE(context.shortVersion(), QStringLiteral("1.4"));
    QCOMPARE(context.versionText(), QStringLiteral("V1.4(Build2026061501)通用版[A1-S1]Linux64位"));
    QVERIFY(context.LocalCfgDefName.endsWith(QLatin1String("_Pool_Srv_DBCfg_1.4")));
    QLocale::setDefault(previous);

    // A whole number tells the two formats apart: the title drops the fraction ("2"), while the
    // short version keeps one decimal ("2.0").
    context.ProductVersion = 2;
    QCOMPARE(context.applicationTitle(), QStringLiteral("沐禾短信助理2"));
    QCOMPARE(context.shortVersion(), QStringLiteral("2.0"));
}

void TestAppContext::instanceStampAndDefinitionNames()
{
    // One-digit hour, minute and second and a two-digit millisecond value check the zero padding:
    // 9:05:07.042 must become 090507042.
    const QDateTime moment(QDate(2026, 12, 14), QTime(9, 5, 7, 42));
    const QUuid guid(QStringLiteral("{0123abcd-4567-89ef-0123-456789abcdef}"));
    AppContext context;
    context.applyStartupDefaults(QStringLiteral("/tmp"), moment, guid);
    // The last part is the GUID without braces and hyphens, in capitals, cut to its first 19 of 32
    // hex digits: 0123ABCD, 456789EF, 012.
    QCOMPARE(context.InstanceStamp, QStringLiteral("20261214_090507042_0123ABCD456789EF012"));
    QCOMPARE(context.LocalCfgDefName, QStringLiteral("20261214_090507042_0123ABCD456789EF012_Pool_Srv_DBCfg_1.4"));
    QCOMPARE(context.SysDbDefName, QStringLiteral("20261214_090507042_0123ABCD456789EF012_Pool_Srv_SysDB_1.4"));
    QCOMPARE(context.AccountDefPrefix, QStringLiteral("20261214_090507042_0123ABCD456789EF012_Pool_Srv_ActDB_1.4_"));
    // A null GUID adds no digits, but the underscore before it stays.
    QCOMPARE(makeInstanceStamp(moment, QUuid()), QStringLiteral("20261214_090507042_"));
}

void TestAppContext::stampsOfTheSameMillisecondDiffer()
{
    const QDateTime moment = QDateTime::currentDateTime();
    AppContext first;
    AppContext second;
    // No GUID is passed, so each context has to get a different one by itself; the shared moment
    // rules out the time as the source of the difference.
    first.applyStartupDefaults(QStringLiteral("/tmp"), moment);
    second.applyStartupDefaults(QStringLiteral("/tmp"), moment);
    QVERIFY(first.LocalCfgDefName != second.LocalCfgDefName);
    QVERIFY(first.AccountDefPrefix != second.AccountDefPrefix);
    // 8 digits of date, an underscore, 9 digits of time and another underscore make 19 characters,
    // which is everything before the GUID part.
    QCOMPARE(first.InstanceStamp.left(19), second.InstanceStamp.left(19));
}

void TestAppContext::updateAddresses()
{
    AppContext context;
    context.applyStartupDefaults(QStringLiteral("/opt/muhe"));
    // Set after the defaults, which would overwrite it, and before the addresses are computed from
    // it.
    context.SiteUrl = QStringLiteral("https://example.test");
    context.computeUpdateAddresses();
    // The same path below the site address that UpdateSite uses for version 1.4, so a change on
    // one side must be made on the other.
    QCOMPARE(context.UpdateInfoUrl.get(), QStringLiteral("https://example.test/down/upload/soft/x64/1.4/c/clt.ini"));
    QCOMPARE(context.UpdateFileUrl.get(),
             QStringLiteral("https://example.test/down/upload/soft/x64/1.4/c/cltupdate.exe"));
    // This one is a local path built from AppDir, and its file name differs from that of the
    // download.
    QCOMPARE(context.UpgraderPath.get(), QStringLiteral("/opt/muhe/KelUpgrader"));
}

void TestAppContext::journalTime_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))
                               << QStringLiteral("2026-03-05 14:07:09");
    // Exactly at midnight the time is left out. The next row is one millisecond later and shows
    // 00:00:00, so the decision rests on the full time and not on the seconds shown.
    QTest::newRow("midnight") << QDateTime(QDate(2026, 3, 5), QTime(0, 0)) << QStringLiteral("2026-03-05");
    QTest::newRow("just after midnight") << QDateTime(QDate(2026, 3, 5), QTime(0, 0, 0, 1))
                                         << QStringLiteral("2026-03-05 00:00:00");
}

void TestAppContext::journalTime()
{
    // QFETCH finds a column by the variable's name, so `moment` and `text` must match the names
    // given to addColumn.
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    QCOMPARE(formatJournalTime(moment), text);
}

QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
