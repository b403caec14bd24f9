#include "headless/headlessservice.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/mainthreadhandover.h"
#include "data/connectionregistry.h"
#include "data/dbconfigstore.h"
#include "data/localconfig.h"
#include "data/storedlogin.h"
#include "dispatch/dispatchservice.h"
#include "headless/consoleui.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace muhe {

namespace {

void printError(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

int runHeadlessService(int argc, char** argv)
{
    // Before any thread exists: a reader of standard output that goes away (`| head -n 1`) must
    // not end the service; the write fails with EPIPE instead and the printing stops.
    std::signal(SIGPIPE, SIG_IGN);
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
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(parser.errorText());
        return 2;
    }
    if (parser.positionalArguments().size() > 1) {
        printError(QStringLiteral("only one folder may be given"));
        return 2;
    }
    const QString folder = parser.positionalArguments().isEmpty()
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(parser.positionalArguments().constFirst()).absoluteFilePath();
    AppContext context;
    context.applyStartupDefaults(folder);
    QCoreApplication::setApplicationName(context.applicationTitle());
    QCoreApplication::setApplicationVersion(context.versionText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    applyEndpointOverrides(context);

    if (parser.isSet(createDb)) {
        const QString error = createLocalConfigDatabase(context.AppDir + QStringLiteral("/srvdbcfg.db"));
        if (!error.isEmpty()) {
            printError(error);
            return 1;
        }
        return 0;
    }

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
        MainThreadHandOver handOver(&app);
        ConsoleUi ui(context, handOver);
        DispatchService service(context, ui, registry, steadyClock());

        bool stopping = false;
        TerminationSignals terminations(
            [&](int) {
                if (stopping)
                    return; // the stop handshake is under way and ends within 15 seconds
                stopping = true;
                service.SwitchService(false, [&app] {
                    QMetaObject::invokeMethod(
                        &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                });
            },
            &app);

        service.SwitchService(true);
        exitCode = QCoreApplication::exec();
        // Nothing may wait for the main thread once it joins the service's threads.
        handOver.shutdown();
    }
    registry.close();
    return exitCode;
}

} // namespace muhe
