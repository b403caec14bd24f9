#include "headless/headlessservice.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/formats.h"
#include "data/config/dbconfigstore.h"
#include "data/config/programstart.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/datamodule.h"
#include "data/erp/storedlogin.h"
#include "data/sqlserver/freetdsconfig.h"
#include "headless/credentialcommands.h"
#include "headless/credentialinput.h"
#include "headless/printedline.h"
#include "headless/sendtest.h"
#include "headless/serviceloop.h"
#include "headless/servicemanagernotifier.h"
#include "headless/serviceoptions.h"
#include "headless/servicestatuskeeper.h"
#include "headless/setupcheck.h"
#include "headless/startretry.h"
#include "headless/statuscommand.h"
#include "platform/processhardening.h"
#include "platform/terminationsignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace muhe {

namespace {

void printError(const QString& text)
{
    printLine(stderr, text);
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

// A start whose login test failed: said, and recorded in the status; a refused login ends the
// service for good (kExitLoginRefused), anything else after the back-off of a failed start.
int startFailed(ServiceStatusKeeper& status, const QString& failure, LoginRefusal refusal)
{
    printError(failure);
    const int failuresInARow = status.startFailed(failure);
    if (refusal != LoginRefusal::None)
        return kExitLoginRefused;
    waitBeforeRetry(failuresInARow, failure);
    return kExitFailed;
}

// The service itself, until SIGINT or SIGTERM.
int runService(AppContext& context, ProgramStart& start, Clock& clock)
{
    start.reportWarnings(printError);
    if (const QString refusal = start.takeLocks(); !refusal.isEmpty()) {
        printError(refusal + QStringLiteral("（程序目录：%1）").arg(context.AppDir));
        return kExitFailed;
    }

    ServiceStatusKeeper status(context);
    DataModule dataModule(context);
    if (const QString error = dataModule.create(); !error.isEmpty())
        return startFailed(status, error, LoginRefusal::None);
    ConnectionRegistry& registry = dataModule.registry();
    LoginRefusal loginRefusal = LoginRefusal::None;
    if (const QString failure = connectStoredLogin(registry, context, &loginRefusal); !failure.isEmpty())
        return startFailed(status, failure, loginRefusal);
    status.started();

    const int exitCode = ServiceLoop(context, registry, status, clock).run();
    registry.close();
    return exitCode;
}

// What the command line asks for, once the context is filled.
int runCommand(const ServiceOptions& options, AppContext& context, ProgramStart& start, Clock& clock)
{
    using Command = ServiceOptions::Command;
    const SettingsReport& settings = start.settings();
    switch (options.command()) {
    case Command::CreateConfigDb:
        return createConfigDatabase(context);
    case Command::DailyFiles:
        return options.dailyFileCommands().run(context.AppDir, stdout, stderr);
    case Command::Check:
        return runSetupCheck(context, settings, stdout);
    default:
        break;
    }
    // A file that exists but cannot be read stops everything else: its settings (encryption to
    // the ERP, the gateway's address) would otherwise silently be the defaults.
    if (!settings.readError.isEmpty()) {
        printError(settings.readError);
        return kExitFailed;
    }
    switch (options.command()) {
    case Command::Status:
        return runStatusCommand(context, stdout);
    case Command::SendTest:
        return runSendTest(context, options.testMobile(), options.testText(), stdout);
    case Command::SetLogin:
    case Command::SetGateway: {
        for (const SettingProblem& problem : settings.problems)
            printError(QStringLiteral("config.ini ") + problem.text);
        CredentialInput input;
        return options.command() == Command::SetLogin ? runSetLogin(context, input, stdout, stderr)
                                                      : runSetGateway(context, input, stdout, stderr);
    }
    default:
        return runService(context, start, clock);
    }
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
    ServiceOptions options;
    if (!options.read(QCoreApplication::arguments()))
        return kExitUsage;
    AppContext context;
    ProgramStart start(context, options.folder(), {});
    options.answerHelpOrVersion();
    return runCommand(options, context, start, clock);
}

} // namespace muhe
