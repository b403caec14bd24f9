/*
 * Tests how the application folder is found, in the two steps that lead to it. parseLaunchOptions
 * takes a folder from the command line or leaves it empty, and chooseAppFolder then picks between
 * that folder, the program's own folder and the user's data folder, and says which of them it
 * took. The second step is tested through two overloads: one is told whether the program folder is
 * writable, the other takes a FolderFallback.
 */
#include "app/appfolder.h"
#include "app/launchoptions.h"

#include <QDir>
#include <QTest>

using namespace muhe;

class TestLaunchOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applicationFolder_data();
    void applicationFolder();
    void folderChoice_data();
    void folderChoice();
    void serviceTakesItsOwnFolder();
};

void TestLaunchOptions::applicationFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("appDir");
    // Stands first in each argument list, as on a real command line, and must not be taken for the
    // folder.
    const QString program = QStringLiteral("/opt/sms/muhe-sms");
    QTest::newRow("nothing") << QStringList{program} << QString();
    QTest::newRow("a folder") << QStringList{program, QStringLiteral("/srv/sms")} << QStringLiteral("/srv/sms");
    QTest::newRow("--app-dir") << QStringList{program, QStringLiteral("--app-dir"), QStringLiteral("/srv/a")}
                               << QStringLiteral("/srv/a");
    QTest::newRow("--app-dir=") << QStringList{program, QStringLiteral("--app-dir=/srv/b")} << QStringLiteral("/srv/b");
    // The option takes its value with it: 5000 has no dash and would otherwise pass for a folder.
    QTest::newRow("start at logon: -KelSrv 5000 ignored")
        << QStringList{program, QStringLiteral("-KelSrv"), QStringLiteral("5000")} << QString();
    QTest::newRow("folder and -KelSrv 5000")
        << QStringList{program, QStringLiteral("/srv/c"), QStringLiteral("-KelSrv"), QStringLiteral("5000")}
        << QStringLiteral("/srv/c");
    // An unknown option is skipped alone, without the argument after it. The first bare argument
    // then becomes the folder, and a further one is ignored.
    QTest::newRow("unknown options ignored")
        << QStringList{program, QStringLiteral("--verbose"), QStringLiteral("/srv/d"), QStringLiteral("extra")}
        << QStringLiteral("/srv/d");
    // The expected path is computed from the current folder, because the test can be started from
    // anywhere.
    QTest::newRow("relative folder made absolute")
        << QStringList{program, QStringLiteral("app")} << QDir::current().absoluteFilePath(QStringLiteral("app"));
}

void TestLaunchOptions::applicationFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, appDir);
    QCOMPARE(parseLaunchOptions(arguments).appDir, appDir);
}

void TestLaunchOptions::folderChoice_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("source");
    const QString user = QStringLiteral("/home/u/.local/share/muhe-sms");
    // The sources go through the table as int and are compared as int in folderChoice.
    const int given = int(AppFolder::Source::Given);
    const int program = int(AppFolder::Source::ProgramFolder);
    const int userData = int(AppFolder::Source::UserDataFolder);
    QTest::newRow("copied folder") << QString() << QStringLiteral("/opt/sms") << true << QStringLiteral("/opt/sms")
                                   << program;
    QTest::newRow("read-only folder") << QString() << QStringLiteral("/opt/sms") << false << user << userData;
    QTest::newRow("installed: /usr/bin") << QString() << QStringLiteral("/usr/bin") << false << user << userData;
    // Being writable is not enough: a program folder under /usr gives way to the user's folder
    // even when root could write there. The next two rows expect the same of /usr/local/bin and
    // /bin.
    QTest::newRow("/usr/bin writable (root)") << QString() << QStringLiteral("/usr/bin") << true << user << userData;
    QTest::newRow("/usr/local/bin") << QString() << QStringLiteral("/usr/local/bin") << true << user << userData;
    QTest::newRow("/bin") << QString() << QStringLiteral("/bin") << true << user << userData;
    // The path begins with the letters /usr but lies outside that folder, so the comparison has to
    // respect whole path components.
    QTest::newRow("a folder named like a system one")
        << QString() << QStringLiteral("/usrdata/sms") << true << QStringLiteral("/usrdata/sms") << program;
    // A given folder is taken although the program folder is a system one and not writable. Its
    // trailing slash is dropped.
    QTest::newRow("given wins") << QStringLiteral("/srv/sms/") << QStringLiteral("/usr/bin") << false
                                << QStringLiteral("/srv/sms") << given;
}

void TestLaunchOptions::folderChoice()
{
    QFETCH(QString, given);
    QFETCH(QString, programFolder);
    QFETCH(bool, writable);
    QFETCH(QString, expected);
    QFETCH(int, source);
    // Whether the folder is writable is passed in as a value, so the rows for system folders need
    // neither such folders nor root rights.
    const AppFolder folder =
        chooseAppFolder(given, programFolder, writable, QStringLiteral("/home/u/.local/share/muhe-sms"));
    QCOMPARE(folder.path, expected);
    QCOMPARE(int(folder.source), source);
}

void TestLaunchOptions::serviceTakesItsOwnFolder()
{
    // Installed under /usr the service still reads its own folder (its unit names another);
    // only the desktop program moves to the user's data folder.
    const AppFolder own = chooseAppFolder(QString(), QStringLiteral("/usr/bin/"), FolderFallback::None);
    // The trailing slash goes here too, so the path can be joined with file names in the same way
    // whichever source it came from.
    QCOMPARE(own.path, QStringLiteral("/usr/bin"));
    QCOMPARE(own.source, AppFolder::Source::ProgramFolder);
    const AppFolder given =
        chooseAppFolder(QStringLiteral("/srv/sms"), QStringLiteral("/usr/bin"), FolderFallback::None);
    QCOMPARE(given.path, QStringLiteral("/srv/sms"));
    QCOMPARE(given.source, AppFolder::Source::Given);
}

QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "tst_launchoptions.moc"
