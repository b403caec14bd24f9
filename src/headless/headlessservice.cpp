#include "headless/headlessservice.h"

#include "app/appcontext.h"
#include "app/appfolder.h"
#include "app/clock.h"
#include "app/dailylog.h"
#include "app/formats.h"
#include "app/mainthreadhandover.h"
#include "data/connectionregistry.h"
#include "data/dbconfigstore.h"
#include "data/freetdsconfig.h"
#include "data/localconfig.h"
#include "data/storedlogin.h"
#include "dispatch/dispatchservice.h"
#include "headless/consoleui.h"
#include "headless/logcommands.h"
#include "headless/credentialcommands.h"
#include "headless/credentialinput.h"
#include "headless/printedline.h"
#include "headless/sendtest.h"
#include "headless/servicemanagernotifier.h"
#include "headless/servicestatuskeeper.h"
#include "headless/setupcheck.h"
#include "headless/startretry.h"
#include "headless/statuscommand.h"
#include "platform/processhardening.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>

namespace muhe {

namespace {

// After SIGINT or SIGTERM the process ends within about this long, whatever the ERP and the
// gateway do: the stop handshake takes at most 15 s, the threads then get a moment to end.
constexpr auto kStopDeadline = std::chrono::seconds(16);
constexpr auto kThreadGrace = std::chrono::seconds(1);

const auto kConfigLogTag = QStringLiteral("Config");

void printError(const QString& text)
{
    printLine(stderr, text);
}

// What reading config.ini found that does not stop the start, and an application folder that
// others may write: in the error log and on standard error.
void reportSettings(const AppContext& context, const SettingsReport& settings)
{
    for (const SettingProblem& problem : settings.problems) {
        const QString text = QStringLiteral("config.ini ") + problem.text;
        WriteErrorLog(context.AppDir, -1, -1, kConfigLogTag, text);
        printError(text);
    }
}

void reportOpenFolder(const AppContext& context)
{
    const QString open = appFolderOpenToOthers(context.AppDir);
    if (open.isEmpty())
        return;
    WriteErrorLog(context.AppDir, -1, -1, QStringLiteral("AppDir"), open);
    printError(open);
}

// Under systemd (which sets INVOCATION_ID for every unit it runs) a start that failed for a
// reason that may pass waits before it exits, longer with every failure in a row, so that the
// restarts back off. SIGINT and SIGTERM end the wait at once.
void waitBeforeRetry(int failuresInARow, const QString& reason)
{
    if (qEnvironmentVariableIsEmpty("INVOCATION_ID"))
        return;
    const std::chrono::seconds delay = startRetryDelay(failuresInARow);
    if (delay.count() == 0)
        return;
    const QString status = QStringLiteral("启动失败（连续第 %1 次），%2 秒后退出，由 systemd 重新启动：%3")
                               .arg(failuresInARow)
                               .arg(delay.count())
                               .arg(reason);
    printError(status);
    ServiceManagerNotifier::tell(QByteArrayLiteral("STATUS=") + visibleControlCharacters(status).toUtf8());
    QEventLoop wait;
    const TerminationSignals ending(
        [&wait](int signal) {
            if (signal != SIGHUP)
                wait.quit();
        },
        &wait);
    QTimer::singleShot(delay, &wait, &QEventLoop::quit);
    wait.exec();
}

int createConfigDatabase(const AppContext& context)
{
    const QString path = context.AppDir + QStringLiteral("/srvdbcfg.db");
    if (QFileInfo::exists(path)) {
        printError(QStringLiteral("%1 exists already; it is left as it is.").arg(path));
        return kExitDone;
    }
    const QString error = createLocalConfigDatabase(path);
    if (!error.isEmpty()) {
        printError(error);
        return kExitFailed;
    }
    return kExitDone;
}

// The service itself, until SIGINT or SIGTERM.
int runService(AppContext& context, const SettingsReport& settings, Clock& clock)
{
    reportSettings(context, settings);
    reportOpenFolder(context);
    SingleInstance titleLock(context.applicationTitle());
    SingleInstance folderLock(appFolderLockName(), context.AppDir);
    const QString refusal = startupRefusal(context, titleLock, folderLock);
    if (!refusal.isEmpty()) {
        printError(refusal + QStringLiteral("（程序目录：%1）").arg(context.AppDir));
        return kExitFailed;
    }

    ServiceStatusKeeper status(context);
    ConnectionRegistry registry(context);
    context.DataModuleCreated = true;
    LoginRefusal loginRefusal = LoginRefusal::None;
    const QString failure = connectStoredLogin(registry, context, &loginRefusal);
    if (!failure.isEmpty()) {
        printError(failure);
        const int failuresInARow = status.startFailed(failure);
        if (loginRefusal != LoginRefusal::None)
            return kExitLoginRefused;
        waitBeforeRetry(failuresInARow, failure);
        return kExitFailed;
    }
    status.started();

    int exitCode = kExitDone;
    {
        ServiceManagerNotifier serviceManager(context, clock);
        MainThreadHandOver handOver(QCoreApplication::instance());
        ConsoleUi ui(context, handOver);
        ui.setRowObserver([&status](const JournalRow& row, int sysInfoId) { status.rowMade(row, sysInfoId); });
        context.Outages.setObserver(
            [&ui](const OutageLog::Subject&, const QString& line) { ui.printOutageLine(line); });
        DispatchService service(context, ui, registry, clock);

        bool stopping = false;
        bool switching = true; // the first start, then each reload, until its start has finished
        bool reloadWaits = false;
        const auto onMain = [](std::function<void()> step) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
        };
        std::function<void()> reload;
        const auto startFinished = [&] {
            serviceManager.startFinished();
            onMain([&] {
                switching = false;
                status.refresh();
                if (std::exchange(reloadWaits, false))
                    reload();
            });
        };
        // SIGHUP: the service switch goes off and on again, as a person would flip it, with
        // config.ini read afresh while nothing runs; the switch on reads the gateway account and
        // the account sets again.
        reload = [&] {
            if (stopping)
                return;
            if (switching) {
                reloadWaits = true;
                return;
            }
            switching = true;
            serviceManager.reloading();
            service.SwitchService(false, [&] {
                onMain([&] {
                    if (stopping)
                        return;
                    const SettingsReport again = applySettings(context);
                    if (!again.readError.isEmpty()) {
                        // The settings in use stay; the file is said to be unreadable.
                        WriteErrorLog(context.AppDir, -1, -1, kConfigLogTag, again.readError);
                        printError(again.readError);
                    }
                    reportSettings(context, again);
                    service.SwitchService(true, startFinished);
                });
            });
        };

        TerminationSignals terminations(
            [&](int signal) {
                if (signal == SIGHUP) {
                    reload();
                    return;
                }
                if (stopping)
                    return; // the stop handshake is under way and ends within 15 seconds
                stopping = true;
                serviceManager.stopping();
                service.SwitchService(false, [onMain] { onMain([] { QCoreApplication::quit(); }); });
                // A stop that waits behind a start held up by the ERP must not keep the process.
                QTimer::singleShot(kStopDeadline, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
            },
            QCoreApplication::instance());

        service.SwitchService(true, startFinished);
        exitCode = QCoreApplication::exec();
        // Nothing may wait for the main thread once it waits for the service's threads.
        handOver.shutdown();
        status.stopped();
        // A thread still held (by a frozen ERP, say) may wake up at any time; then the process
        // ends right there. Every log line is already written.
        service.shutDownOrEndProcess(kThreadGrace, exitCode);
        context.Outages.setObserver({});
    }
    registry.close();
    return exitCode;
}

} // namespace

int runHeadlessService(int argc, char** argv)
{
    return runHeadlessService(argc, argv, steadyClock());
}

int runHeadlessService(int argc, char** argv, Clock& clock)
{
    // Before any secret is read: a crash must not leave the passwords in a core file.
    const QString notHardened = keepSecretsOutOfCoreDumps();
    // Before any thread exists: a reader of standard output that goes away (`| head -n 1`) must
    // not end the service; the write fails with EPIPE instead and the printing stops.
    std::signal(SIGPIPE, SIG_IGN);
    FreeTdsConfig::prepareProcess(); // sets an environment variable: before any thread exists
    QCoreApplication app(argc, argv);
    if (!notHardened.isEmpty())
        printError(notHardened);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("沐禾短信助理: the SMS dispatch service without windows."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("Application folder with config.ini and srvdbcfg.db "
                                                "(default: the folder of this program)."),
                                 QStringLiteral("[folder]"));
    const QCommandLineOption createDb(QStringLiteral("create-config-db"),
                                      QStringLiteral("Create srvdbcfg.db with an empty DBConfig table in the folder "
                                                     "and exit; an existing file is left alone."));
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Check the folder's set-up and exit: config.ini, the ERP login and its encryption, the "
                       "account sets with their pending messages, the gateway's balance; one line per step, exit "
                       "status 0 only when every step passed. Nothing is sent or written back."));
    const QCommandLineOption setLogin(
        QStringLiteral("set-login"),
        QStringLiteral("Ask for the ERP's server, database, login and password (one a line from standard input "
                       "when it is no terminal), test the login and store it in srvdbcfg.db, then exit."));
    const QCommandLineOption setGateway(
        QStringLiteral("set-gateway"),
        QStringLiteral("Ask for the gateway account, password, access code and signature (one a line from "
                       "standard input when it is no terminal) and store them in srvdbcfg.db, then exit."));
    const QCommandLineOption statusOption(
        QStringLiteral("status"),
        QStringLiteral("Show what the service of the folder is doing (exit status 0 while it runs, 3 when it does "
                       "not) and the queues of its account sets."));
    const QCommandLineOption sendTest(
        QStringLiteral("send-test"),
        QStringLiteral("Send TEXT to MOBILE through the stored gateway account, without the ERP, and print the "
                       "gateway's answer: --send-test MOBILE TEXT [folder]. Exit status 0 only when accepted."),
        QStringLiteral("MOBILE"));
    const QCommandLineOption appDir(QStringLiteral("app-dir"),
                                    QStringLiteral("Application folder, as the folder argument."),
                                    QStringLiteral("DIR"));
    parser.addOptions({createDb, check, setLogin, setGateway, statusOption, sendTest, appDir});
    const LogCommands logCommands(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(parser.errorText());
        return kExitUsage;
    }
    int commands = logCommands.requested() ? 1 : 0;
    for (const QCommandLineOption* command : {&createDb, &check, &setLogin, &setGateway, &statusOption, &sendTest})
        commands += parser.isSet(*command) ? 1 : 0;
    if (commands > 1) {
        printError(QStringLiteral("only one of --check, --status, --set-login, --set-gateway, --send-test, "
                                  "--create-config-db, --log, --error-log and --report may be given"));
        return kExitUsage;
    }
    QStringList folders = logCommands.folderArguments();
    QString testText;
    if (parser.isSet(sendTest)) {
        if (folders.isEmpty() || folders.constFirst().isEmpty() || parser.value(sendTest).isEmpty()) {
            printError(
                QStringLiteral("--send-test needs a mobile number and a text: --send-test MOBILE TEXT [folder]"));
            return kExitUsage;
        }
        testText = folders.takeFirst();
    }
    if (parser.isSet(appDir))
        folders.prepend(parser.value(appDir));
    if (folders.size() > 1) {
        printError(QStringLiteral("only one folder may be given"));
        return kExitUsage;
    }
    const QString folder =
        folders.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(folders.constFirst()).absoluteFilePath();
    AppContext context;
    context.applyStartupDefaults(folder);
    QCoreApplication::setApplicationName(context.applicationTitle());
    QCoreApplication::setApplicationVersion(context.versionText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    if (parser.isSet(createDb))
        return createConfigDatabase(context);

    if (logCommands.requested())
        return logCommands.run(context.AppDir, stdout, stderr);

    const SettingsReport settings = applySettings(context);
    if (parser.isSet(check))
        return runSetupCheck(context, settings, stdout);
    // A file that exists but cannot be read stops everything: its settings (encryption to the
    // ERP, the gateway's address) would otherwise silently be the defaults.
    if (!settings.readError.isEmpty()) {
        printError(settings.readError);
        return kExitFailed;
    }
    if (parser.isSet(statusOption))
        return runStatusCommand(context, stdout);
    if (parser.isSet(sendTest))
        return runSendTest(context, parser.value(sendTest), testText, stdout);
    if (parser.isSet(setLogin) || parser.isSet(setGateway)) {
        for (const SettingProblem& problem : settings.problems)
            printError(QStringLiteral("config.ini ") + problem.text);
        CredentialInput input;
        return parser.isSet(setLogin) ? runSetLogin(context, input, stdout, stderr)
                                      : runSetGateway(context, input, stdout, stderr);
    }
    return runService(context, settings, clock);
}

} // namespace muhe
