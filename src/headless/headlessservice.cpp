#include "headless/headlessservice.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/mainthreadhandover.h"
#include "data/connectionregistry.h"
#include "data/dbconfigstore.h"
#include "data/freetdsconfig.h"
#include "data/localconfig.h"
#include "data/storedlogin.h"
#include "dispatch/dispatchservice.h"
#include "headless/consoleui.h"
#include "headless/servicemanagernotifier.h"
#include "headless/setupcheck.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace muhe {

namespace {

// After SIGINT or SIGTERM the process ends within about this long, whatever the ERP and the
// gateway do: the stop handshake takes at most 15 s, the threads then get a moment to end.
constexpr auto kStopDeadline = std::chrono::seconds(16);
constexpr auto kThreadGrace = std::chrono::seconds(1);

void printError(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

int runHeadlessService(int argc, char** argv)
{
    return runHeadlessService(argc, argv, steadyClock());
}

int runHeadlessService(int argc, char** argv, Clock& clock)
{
    // Before any thread exists: a reader of standard output that goes away (`| head -n 1`) must
    // not end the service; the write fails with EPIPE instead and the printing stops.
    std::signal(SIGPIPE, SIG_IGN);
    FreeTdsConfig::prepareProcess(); // sets an environment variable: before any thread exists
    QCoreApplication app(argc, argv);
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
    parser.addOption(createDb);
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Check the folder's set-up and exit: the ERP login and its encryption, the account sets "
                       "with their pending messages, the gateway's balance; one line per step, exit status 0 "
                       "only when every step passed. Nothing is sent or written back."));
    parser.addOption(check);
    const QCommandLineOption appDir(QStringLiteral("app-dir"),
                                    QStringLiteral("Application folder, as the folder argument."),
                                    QStringLiteral("DIR"));
    parser.addOption(appDir);
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(parser.errorText());
        return 2;
    }
    QStringList folders = parser.positionalArguments();
    if (parser.isSet(appDir))
        folders.prepend(parser.value(appDir));
    if (folders.size() > 1) {
        printError(QStringLiteral("only one folder may be given"));
        return 2;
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
    applyEndpointOverrides(context);
    applyErpTimeouts(context);
    applyErpEncryption(context);
    applyServerAliases(context);
    applyDispatchPace(context);

    if (parser.isSet(createDb)) {
        const QString error = createLocalConfigDatabase(context.AppDir + QStringLiteral("/srvdbcfg.db"));
        if (!error.isEmpty()) {
            printError(error);
            return 1;
        }
        return 0;
    }

    if (parser.isSet(check))
        return runSetupCheck(context, stdout);

    SingleInstance instance(context.applicationTitle());
    const QString refusal = startupRefusal(context, instance);
    if (!refusal.isEmpty()) {
        printError(refusal);
        return 1;
    }

    ConnectionRegistry registry(context);
    context.DataModuleCreated = true;
    const QString failure = connectStoredLogin(registry, context);
    if (!failure.isEmpty()) {
        printError(failure);
        return 1;
    }

    int exitCode = 0;
    {
        ServiceManagerNotifier serviceManager(context, clock);
        MainThreadHandOver handOver(&app);
        ConsoleUi ui(context, handOver);
        DispatchService service(context, ui, registry, clock);

        bool stopping = false;
        TerminationSignals terminations(
            [&](int) {
                if (stopping)
                    return; // the stop handshake is under way and ends within 15 seconds
                stopping = true;
                serviceManager.stopping();
                service.SwitchService(false, [&app] {
                    QMetaObject::invokeMethod(
                        &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                });
                // A stop that waits behind a start held up by the ERP must not keep the process.
                QTimer::singleShot(kStopDeadline, &app, [] { QCoreApplication::quit(); });
            },
            &app);

        service.SwitchService(true, [&serviceManager] { serviceManager.startFinished(); });
        exitCode = QCoreApplication::exec();
        // Nothing may wait for the main thread once it waits for the service's threads.
        handOver.shutdown();
        // A thread still held (by a frozen ERP, say) may wake up at any time; then the process
        // ends right there. Every log line is already written.
        service.shutDownOrEndProcess(kThreadGrace, exitCode);
    }
    registry.close();
    return exitCode;
}

} // namespace muhe
