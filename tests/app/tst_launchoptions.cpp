#include "app/launchoptions.h"

#include <QDir>
#include <QTest>

using namespace muhe;

class TestLaunchOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applicationFolder_data();
    void applicationFolder();
};

void TestLaunchOptions::applicationFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("appDir");
    const QString program = QStringLiteral("/opt/sms/muhe-sms");
    QTest::newRow("nothing: the program's folder") << QStringList{program} << QStringLiteral("/opt/sms");
    QTest::newRow("a folder") << QStringList{program, QStringLiteral("/srv/sms")} << QStringLiteral("/srv/sms");
    QTest::newRow("--app-dir") << QStringList{program, QStringLiteral("--app-dir"), QStringLiteral("/srv/a")}
                               << QStringLiteral("/srv/a");
    QTest::newRow("--app-dir=") << QStringList{program, QStringLiteral("--app-dir=/srv/b")} << QStringLiteral("/srv/b");
    QTest::newRow("start at logon: -KelSrv 5000 ignored")
        << QStringList{program, QStringLiteral("-KelSrv"), QStringLiteral("5000")} << QStringLiteral("/opt/sms");
    QTest::newRow("folder and -KelSrv 5000")
        << QStringList{program, QStringLiteral("/srv/c"), QStringLiteral("-KelSrv"), QStringLiteral("5000")}
        << QStringLiteral("/srv/c");
    QTest::newRow("unknown options ignored")
        << QStringList{program, QStringLiteral("--verbose"), QStringLiteral("/srv/d"), QStringLiteral("extra")}
        << QStringLiteral("/srv/d");
    QTest::newRow("relative folder made absolute")
        << QStringList{program, QStringLiteral("app")} << QDir::current().absoluteFilePath(QStringLiteral("app"));
}

void TestLaunchOptions::applicationFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, appDir);
    QCOMPARE(parseLaunchOptions(arguments, QStringLiteral("/opt/sms")).appDir, appDir);
}

QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "tst_launchoptions.moc"
