#include "appfixture.h"
#include "configuredstandins.h"
#include "erpstandin.h"
#include "gatewaystandin.h"

#include "app/dailylog.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace muhe;
using muhe::test::AppFixture;

namespace {

const auto kPassword = QStringLiteral("Erp#2026");

// The part of the screen that is not the black root window: the program's window.
QRect windowArea(const QImage& screen)
{
    // Starts null and grows to the smallest rectangle around the lit pixels; alpha is masked off.
    // An all-black screen leaves it null, with width 0, which the caller's size check takes as
    // "not there yet".
    QRect area;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if ((screen.pixel(x, y) & 0xFFFFFF) != 0)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

// The desktop program on a real X display (Xvfb) against the stand-ins: it starts, sends, is
// photographed, and leaves through the exit flow when the system asks it to end.
class TestDesktopSmoke : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsAndLeavesThroughTheExitFlow();
    void withoutADisplay_data();
    void withoutADisplay();
};

void TestDesktopSmoke::sendsAndLeavesThroughTheExitFlow()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QTemporaryDir erpData;
    QTemporaryDir runtime;
    standin::ErpStandin erp(erpData.path());
    QVERIFY(erp.start());
    QVERIFY(muhe::test::addConfiguredErp(erp, kPassword));
    erp.enqueue(QStringLiteral("ACC"), QStringLiteral("13800000001"), QStringLiteral("桌面程序发出的短信"));
    standin::GatewayStandin gateway(muhe::test::configuredGatewayAccount());
    QVERIFY(gateway.start());

    AppFixture app;
    app.writeFile(QStringLiteral("config.ini"),
                  QStringLiteral("[Endpoints]\r\nGateway=%1\r\n").arg(gateway.url()).toUtf8());
    app.createConfigDatabase(erp.port(), kPassword);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QTemporaryDir temp; // the program's own /tmp, which it leaves as it found it
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(MUHE_DESKTOP_PROGRAM),
                  {QStringLiteral("--app-dir"), app.dir.path(), QStringLiteral("-KelSrv"), QStringLiteral("5000")});
    QVERIFY(program.waitForStarted());
    const auto journal = [&app] {
        QFile file(dailyLogPath(app.dir.path(), QString::fromLatin1(kSendSmsLogFolder), QDate::currentDate()));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(journal().contains(QStringLiteral("状态：成功")), 60000);
    // Not dumpable: the files of its /proc folder belong to root (which tells only when the test
    // runs as another user).
    struct stat status {};
    QCOMPARE(::stat(QStringLiteral("/proc/%1/status").arg(program.processId()).toLocal8Bit().constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(0));

    // The window on the screen, whatever else the root window shows.
    QImage screen;
    QRect area;
    QTRY_VERIFY_WITH_TIMEOUT((screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                              area = windowArea(screen), area.width() >= 880 && area.height() >= 500),
                             20000);
    QVERIFY(screen.copy(area).save(QStringLiteral(MUHE_SMOKE_PNG)));

    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(journal().contains(QStringLiteral("说明：停止服务！")));
    QCOMPARE(erp.queue(QStringLiteral("ACC")).first().billstate, 1);
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestDesktopSmoke::withoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // empty: none at all
    QTest::addColumn<int>("exitStatus");  // -1: aborted, as Qt does when the display is not there
    QTest::addColumn<QString>("printed"); // the beginning of standard output and error together
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QString() << 0
                            << QStringLiteral("Usage: muhe-sms [folder | --app-dir DIR]");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << QString() << 0
                               << QStringLiteral("沐禾短信助理1.4 V1.4(Build");
    QTest::newRow("no display") << QStringList() << QString() << 1 << QStringLiteral("muhe-sms: 没有图形界面");
    QTest::newRow("a display that is not there") << QStringList() << QStringLiteral(":4095") << -1 << QString();
}

// Without a display --help and --version still answer; a start says why it cannot be, and even an
// abort for a display that is not there leaves no temporary folder behind.
void TestDesktopSmoke::withoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitStatus);
    QFETCH(QString, printed);
    QTemporaryDir runtime;
    QTemporaryDir temp;
    AppFixture app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(MUHE_DESKTOP_PROGRAM), arguments << QStringLiteral("--app-dir") << app.dir.path());
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1, exitStatus);
    const QString output = QString::fromUtf8(program.readAll());
    QVERIFY2(output.startsWith(printed), qPrintable(output));
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(TestDesktopSmoke)
#include "tst_desktopsmoke.moc"
