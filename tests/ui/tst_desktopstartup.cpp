#include "servicefixture.h"

#include "app/dailylog.h"
#include "platform/singleinstance.h"
#include "ui/databasedialog.h"
#include "ui/desktopapplication.h"
#include "ui/journalmodel.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <stdexcept>

using namespace muhe;
using muhe::test::AppFixture;
using muhe::test::ServiceFixture;

namespace {

template <typename T> T* visibleWindow(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String(name))
            return qobject_cast<T*>(widget);
    }
    return nullptr;
}

QStringList shownTexts()
{
    QStringList texts;
    for (const auto& box : MessageBox::history())
        texts << box.text;
    return texts;
}

// Notes every showing of a top-level window with the given name. A stored login that the ERP
// accepts at once can close the dialog between two polls, so polling alone would miss it.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(const char* name)
        : m_name(QLatin1String(name))
    {
        qApp->installEventFilter(this);
    }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched->objectName() == m_name)
            m_seen = true;
        return false;
    }

private:
    QLatin1String m_name;
    bool m_seen = false;
};

// What a run of the start-up met on its way.
struct StartupRun {
    int exitCode = -1;
    bool dialogShown = false;
    bool mainWindowShown = false;
    bool serviceStarted = false;
    bool timedOut = false;
};

// Runs the start-up in this process as the program does, the message boxes answered by the test.
// The database dialog is cancelled once its automatic attempt has failed; a main window is left
// through the exit flow once its service has started.
StartupRun runStartup(const QString& appDir)
{
    StartupRun run;
    const ShowWatcher dialogWatcher("Frm_Srv_DBCfg");
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* dialog = visibleWindow<DatabaseDialog>("Frm_Srv_DBCfg")) {
            if ((dialog->connectTried() && !dialog->attemptRunning()) || clock.elapsed() > 60000)
                dialog->findChild<QPushButton*>(QStringLiteral("BitBtn2"))->click();
        }
        if (auto* window = visibleWindow<MainWindow>("Frm_Main")) {
            run.mainWindowShown = true;
            const QStringList remarks = [&] {
                QStringList texts;
                for (int row = 0; row < window->journalModel().rowCount(); ++row)
                    texts << window->journalModel().index(row, JournalModel::Remark).data().toString();
                return texts;
            }();
            run.serviceStarted = run.serviceStarted || remarks.contains(QStringLiteral("启动服务！"));
            if ((run.serviceStarted && !WaitOverlay::current()) || clock.elapsed() > 60000)
                window->exitWithoutQuestion();
        }
        run.timedOut = clock.elapsed() > 60000;
    });
    driver.start();
    run.exitCode = startDesktop({QStringLiteral("muhe-sms"), QStringLiteral("--app-dir"), appDir});
    run.dialogShown = dialogWatcher.seen();
    return run;
}

// An application folder whose stored login the ERP stand-in accepts, with the gateway stand-in
// as the gateway.
void prepareForLogin(ServiceFixture& f)
{
    f.addAccountSet(1, QStringLiteral("总公司"), QStringLiteral("KEL_A"), true);
    f.storeGatewaySettings();
    f.app.writeFile(QStringLiteral("config.ini"),
                    QStringLiteral("[Endpoints]\r\nGateway=%1\r\n").arg(f.gateway.url()).toUtf8());
}

QString sendLog(const QString& appDir)
{
    QFile file(dailyLogPath(appDir, QString::fromLatin1(kSendSmsLogFolder), QDate::currentDate()));
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

} // namespace

// The start-up of the desktop program, run in this process with the message boxes answered by
// the test; a competing instance is the real program in a child process.
class TestDesktopStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void startUp_data();
    void startUp();
    void secondInstance();
    void exceptionsBecomeAnErrorBox();
    void terminationClosesTheBoxesOfTheStart_data();
    void terminationClosesTheBoxesOfTheStart();

private:
    QTemporaryDir m_runtime; // where the single-instance lock lives
};

void TestDesktopStartup::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QApplication::setQuitOnLastWindowClosed(false); // as the program has it
    MessageBox::setFallbackAnswer(MessageBox::Answer::Ok);
}

void TestDesktopStartup::init()
{
    MessageBox::clearHistory();
    MessageBox::allowBoxesAgain();
}

void TestDesktopStartup::startUp_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<bool>("mainWindowShown");
    QTest::newRow("no configuration file")
        << "none" << QStringLiteral("短信助理数据库配置文件丢失！") << false << false;
    QTest::newRow("only the legacy srvdbcfg.mdb: cancelled")
        << "legacy" << QStringLiteral("连接数据库失败！详细信息：") << true << false;
    // A first start greets: nothing is tried, so nothing has failed.
    QTest::newRow("nothing stored: cancelled") << "empty" << QString() << true << false;
    QTest::newRow("stored login accepted") << "login" << QString() << true << true;
}

void TestDesktopStartup::startUp()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QFETCH(bool, dialogShown);
    QFETCH(bool, mainWindowShown);
    ServiceFixture f;
    prepareForLogin(f);
    const QString configDb = f.app.file(QStringLiteral("srvdbcfg.db"));
    if (folder == QLatin1String("none") || folder == QLatin1String("legacy"))
        QVERIFY(QFile::remove(configDb));
    if (folder == QLatin1String("legacy"))
        f.app.writeFile(QStringLiteral("srvdbcfg.mdb"), QByteArray("legacy"));
    if (folder == QLatin1String("empty"))
        f.app.execConfigSql({QStringLiteral("delete from DBConfig")});

    const StartupRun run = runStartup(f.app.dir.path());
    QVERIFY(!run.timedOut);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.dialogShown, dialogShown);
    QCOMPARE(run.mainWindowShown, mainWindowShown);
    QCOMPARE(run.serviceStarted, mainWindowShown);
    const QStringList shown = shownTexts();
    if (message.isEmpty()) {
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('|'))));
    } else {
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first() == message ||
                     (message.endsWith(QStringLiteral("：")) && shown.first().startsWith(message) &&
                      shown.first().size() > message.size()),
                 qPrintable(shown.first()));
    }
}

void TestDesktopStartup::secondInstance()
{
    // The first instance: the real program, which goes through the dialog to the main window by
    // itself with the stored login and starts the service.
    ServiceFixture first;
    prepareForLogin(first);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(MUHE_DESKTOP_PROGRAM), {QStringLiteral("--app-dir"), first.app.dir.path(),
                                                         QStringLiteral("-KelSrv"), QStringLiteral("5000")});
    QVERIFY(program.waitForStarted());
    const QString firstDir = first.app.dir.path();
    QTRY_VERIFY_WITH_TIMEOUT(sendLog(firstDir).contains(QStringLiteral("启动服务！")), 60000);

    // A second one is refused while it runs, whatever its folder.
    AppFixture second;
    second.createConfigDatabase();
    StartupRun run = runStartup(second.dir.path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.dialogShown);
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("软件已启动，不能重复启动！")});

    // [Other] MoreSoft=1 lets it run beside the first: its dialog opens.
    MessageBox::clearHistory();
    second.writeFile(QStringLiteral("config.ini"), QByteArray("[Other]\r\nMoreSoft=1\r\n"));
    run = runStartup(second.dir.path());
    QVERIFY(!run.timedOut);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.dialogShown);
    QCOMPARE(shownTexts(), QStringList()); // nothing stored there: the dialog waits for a login

    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(sendLog(firstDir).contains(QStringLiteral("停止服务！")));
}

void TestDesktopStartup::exceptionsBecomeAnErrorBox()
{
    QCOMPARE(runGuarded([]() -> int { throw std::runtime_error("配置读取失败"); }), 0);
    QCOMPARE(runGuarded([]() -> int { throw 42; }), 0);
    const auto shown = MessageBox::history();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).icon, MessageBox::Icon::Error);
    QCOMPARE(shown.at(0).text, QStringLiteral("配置读取失败"));
    QCOMPARE(shown.at(1).icon, MessageBox::Icon::Error);
    QCOMPARE(shown.at(1).text, QString());
    QCOMPARE(runGuarded([] { return 0; }), 0);
    QCOMPARE(MessageBox::history().size(), 2);
}

QTEST_MAIN(TestDesktopStartup)
#include "tst_desktopstartup.moc"

void TestDesktopStartup::terminationClosesTheBoxesOfTheStart_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("box");
    QTest::newRow("another instance runs") << "second" << QStringLiteral("软件已启动，不能重复启动！");
    QTest::newRow("the stored password is refused") << "password" << QStringLiteral("数据库登陆密码错误，请重新输入！");
}

// SIGTERM while a box of the start is open (a real box, not answered by the test): the box and
// the dialog under it close and the start returns, without a main window.
void TestDesktopStartup::terminationClosesTheBoxesOfTheStart()
{
    QFETCH(QString, situation);
    QFETCH(QString, box);
    ServiceFixture f;
    prepareForLogin(f);
    std::unique_ptr<SingleInstance> first;
    if (situation == QLatin1String("second")) {
        first = std::make_unique<SingleInstance>(QStringLiteral("沐禾短信助理1.4"));
        QVERIFY(first->tryAcquire());
    } else {
        f.app.execConfigSql({QStringLiteral("update DBConfig set PWD='wrong'")});
    }

    MessageBox::setFallbackAnswer(std::nullopt);
    const auto restore = qScopeGuard([] { MessageBox::setFallbackAnswer(MessageBox::Answer::Ok); });
    bool boxSeen = false;
    bool mainWindowShown = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* shown = qobject_cast<QMessageBox*>(widget);
            if (shown && shown->isVisible() && shown->text() == box && !boxSeen) {
                boxSeen = true;
                ::raise(SIGTERM);
            }
        }
        mainWindowShown = mainWindowShown || visibleWindow<MainWindow>("Frm_Main");
    });
    driver.start();
    QCOMPARE(startDesktop({QStringLiteral("muhe-sms"), QStringLiteral("--app-dir"), f.app.dir.path()}), 0);
    QVERIFY(boxSeen);
    QVERIFY(!mainWindowShown);
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QDialog*>(widget) || !widget->isVisible(), qPrintable(widget->objectName()));
}
