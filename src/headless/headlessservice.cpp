#include "headless/headlessservice.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/mainthreadhandover.h"
#include "data/connectionregistry.h"
#include "data/databaseerror.h"
#include "data/dbconfigstore.h"
#include "data/erplogintest.h"
#include "data/localconfig.h"
#include "dispatch/dispatchservice.h"
#include "headless/consoleui.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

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

// The connection test with the stored login; an empty text on success, else the message.
QString connectStoredLogin(ConnectionRegistry& registry, AppContext& context)
{
    std::optional<ErpLogin> login;
    try {
        login = DbConfigStore(registry, context.LocalCfgDefName).readErpLogin();
    } catch (const DatabaseError& error) {
        return QStringLiteral("连接数据库失败！详细信息：") + error.message();
    }
    if (!login)
        return QStringLiteral("连接数据库失败！");
    const QString outcome = testErpLogin(*login, context.ErpLoginTimeout);
    if (!outcome.isEmpty())
        return outcome;
    context.DbServer = login->server;
    context.DbName = login->database;
    context.DbUser = login->user;
    context.DbPassword = login->password;
    context.ErpLoginOk = true;
    registry.RegisterConnectionDefs();
    return QString();
}

} // namespace

int runHeadlessService(int argc, char** argv)
{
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
    applyErpTimeouts(context);

    if (parser.isSet(createDb)) {
        const QString error = createLocalConfigDatabase(context.AppDir + QStringLiteral("/srvdbcfg.db"));
        if (!error.isEmpty()) {
            printError(error);
            return 1;
        }
        return 0;
    }

    SingleInstance instance(context.applicationTitle());
    if (readMoreSoft(context.AppDir) == 0 && !instance.tryAcquire()) {
        printError(QStringLiteral("软件已启动，不能重复启动！"));
        return 1;
    }
    if (!QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.mdb")) &&
        !QFile::exists(context.AppDir + QStringLiteral("/srvdbcfg.db"))) {
        printError(QStringLiteral("短信助理数据库配置文件丢失！"));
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
                // A stop that waits behind a start held up by the ERP must not keep the process.
                QTimer::singleShot(kStopDeadline, &app, [] { QCoreApplication::quit(); });
            },
            &app);

        service.SwitchService(true);
        exitCode = QCoreApplication::exec();
        // Nothing may wait for the main thread once it waits for the service's threads.
        handOver.shutdown();
        if (!service.shutDown(kThreadGrace)) {
            // A thread is still held (by a frozen ERP, say) and may wake up at any time; nothing it
            // uses may be destroyed, so the process ends here. Every log line is already written.
            printError(QStringLiteral("the dispatch service did not stop in time; ending without it"));
            std::fflush(nullptr);
            std::_Exit(exitCode);
        }
    }
    registry.close();
    return exitCode;
}

} // namespace muhe
