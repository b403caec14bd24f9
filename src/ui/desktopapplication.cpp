#include "ui/desktopapplication.h"

#include "app/appcontext.h"
#include "app/appfolder.h"
#include "app/clock.h"
#include "app/dailylog.h"
#include "app/launchoptions.h"
#include "app/lingeringthreads.h"
#include "data/connectionregistry.h"
#include "data/datamodule.h"
#include "data/dbconfigstore.h"
#include "data/freetdsconfig.h"
#include "data/localconfig.h"
#include "data/storedlogin.h"
#include "platform/processhardening.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"
#include "ui/databasedialog.h"
#include "ui/focusonshow.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"
#include "ui/qttranslation.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>

#include <cstdio>
#include <exception>

namespace muhe {

namespace {

// The main window after a successful login, until the exit flow ends the event loop.
void runMainWindow(AppContext& context, ConnectionRegistry& registry, QPointer<MainWindow>& shown)
{
    MainWindow window(context, registry, steadyClock(), MainWindow::defaultOptions());
    shown = &window;
    window.show();
    QApplication::exec();
    window.shutdown();
}

// What is wrong but does not stop the start: the error log and standard error.
void warn(const AppContext& context, const QString& tag, const QString& text)
{
    WriteErrorLog(context.AppDir, -1, -1, tag, text);
    qWarning("%s", qPrintable(text));
}

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> answerWithoutWindows(const QStringList& arguments, bool displayGiven)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            print(stdout, QStringLiteral("Usage: muhe-sms [folder | --app-dir DIR]\n"
                                         "沐禾短信助理: delivers the text messages an ERP queues in SQL Server.\n"
                                         "The folder holds config.ini and srvdbcfg.db (see man muhe-sms); without one, "
                                         "the program's own folder or ~/.local/share/muhe-sms.\n"
                                         "Without a display, run the service: muhe-sms-service --help.\n"));
            return 0;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            AppContext context;
            context.applyStartupDefaults(QString());
            print(stdout, context.applicationTitle() + QLatin1Char(' ') + context.versionText() + QLatin1Char('\n'));
            return 0;
        }
        if (argument == QLatin1String("-platform") || argument.startsWith(QLatin1String("-platform=")))
            displayGiven = true;
    }
    if (!displayGiven) {
        print(stderr, QStringLiteral("muhe-sms: 没有图形界面（DISPLAY 和 WAYLAND_DISPLAY 都未设置）。"
                                     "没有桌面的服务器上请用 muhe-sms-service。\n"));
        return 1;
    }
    return std::nullopt;
}

int runGuarded(const std::function<int()>& startUp)
{
    try {
        return startUp();
    } catch (const std::exception& error) {
        MessageBox::error(nullptr, QString::fromUtf8(error.what()));
    } catch (...) {
        MessageBox::error(nullptr, QString());
    }
    return 0;
}

int startDesktop(const QStringList& arguments)
{
    const AppFolder folder =
        chooseAppFolder(parseLaunchOptions(arguments).appDir, QCoreApplication::applicationDirPath());
    if (folder.source == AppFolder::Source::UserDataFolder) {
        // Installed where it may not write: the user's own folder, with an empty configuration
        // database on the first start so that the database dialog opens.
        const QString error = ensureLocalConfigDatabase(folder.path);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error)); // the file check below then refuses to start
    }

    AppContext context;
    context.applyStartupDefaults(folder.path);
    const SettingsReport settings = applySettings(context);
    // The windows' class (WM_CLASS) is the program's name, as the menu entry's StartupWMClass
    // says; people see the title.
    QCoreApplication::setApplicationName(QStringLiteral("muhe-sms"));
    MessageBox::setErrorCaption(context.applicationTitle());
    QCoreApplication::setApplicationVersion(context.versionText());
    QApplication::setWindowIcon(Pictures::applicationIcon());
    // Settings that cannot be read would silently be the defaults (an unencrypted ERP login where
    // config.ini requires encryption): no start on them.
    if (!settings.readError.isEmpty()) {
        MessageBox::error(nullptr, settings.readError);
        return 0;
    }
    for (const SettingProblem& problem : settings.problems)
        warn(context, QStringLiteral("Config"), QStringLiteral("config.ini ") + problem.text);
    if (const QString open = appFolderOpenToOthers(context.AppDir); !open.isEmpty())
        warn(context, QStringLiteral("AppDir"), open);

    // SIGTERM or SIGINT at any point of the start closes every box and dialog on screen and ends
    // the program; once the main window runs, through its exit flow.
    bool terminated = false;
    QPointer<MainWindow> mainWindow;
    TerminationSignals terminations(
        [&](int) {
            terminated = true;
            MessageBox::closeAllForExit();
            if (mainWindow)
                mainWindow->exitWithoutQuestion();
        },
        QCoreApplication::instance());

    SingleInstance instance(context.applicationTitle());
    SingleInstance folderLock(appFolderLockName(), context.AppDir);
    const QString refusal = startupRefusal(context, instance, folderLock);
    if (!refusal.isEmpty()) {
        MessageBox::information(nullptr, refusal);
        return 0;
    }

    DataModule dataModule(context);
    // A login test that the user walked away from may still run and use the context and the
    // registry: then the program leaves without destroying them.
    const auto leaveIfStillTesting = qScopeGuard([] { LingeringThreads::endProcessIfAnyRunning(0); });
    {
        DatabaseDialog dialog(context, dataModule, LaunchMode::AtStartup, nullptr);
        dialog.exec();
    }
    if (terminated || !context.ErpLoginOk || !dataModule.created())
        return 0;
    runMainWindow(context, dataModule.registry(), mainWindow);
    dataModule.registry().close();
    return 0;
}

int runDesktopApplication(int argc, char** argv)
{
    // Before any secret is read: a crash must not leave the passwords in a core file.
    const QString notHardened = keepSecretsOutOfCoreDumps();
    if (!notHardened.isEmpty())
        qWarning("%s", qPrintable(notHardened));
    // Answered before the application object exists, which needs a display and aborts without.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool displayGiven = !qEnvironmentVariableIsEmpty("DISPLAY") ||
                              !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                              !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (const std::optional<int> answered = answerWithoutWindows(arguments, displayGiven))
        return *answered;
    FreeTdsConfig::prepareProcess(); // sets an environment variable: before any thread exists
    QApplication app(argc, argv);
    QtTranslation::install();
    FocusOnShow::install();
    // The window hides to the tray; a message box closed meanwhile must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    return runGuarded([] { return startDesktop(QCoreApplication::arguments()); });
}

} // namespace muhe
