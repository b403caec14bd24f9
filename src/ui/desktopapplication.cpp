#include "ui/desktopapplication.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/launchoptions.h"
#include "app/lingeringthreads.h"
#include "data/config/programstart.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/datamodule.h"
#include "data/sqlserver/freetdsconfig.h"
#include "platform/processhardening.h"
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
    AppContext context;
    // The windows' class (WM_CLASS) is the program's name, as the menu entry's StartupWMClass
    // says; people see the title.
    ProgramStart start(context, parseLaunchOptions(arguments).appDir,
                       {.applicationName = QStringLiteral("muhe-sms"), .userDataFolderFallback = true});
    MessageBox::setErrorCaption(context.applicationTitle());
    QApplication::setWindowIcon(Pictures::applicationIcon());
    if (!start.settings().readError.isEmpty()) {
        MessageBox::error(nullptr, start.settings().readError);
        return 0;
    }
    start.reportWarnings([](const QString& text) { qWarning("%s", qPrintable(text)); });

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

    if (const QString refusal = start.takeLocks(); !refusal.isEmpty()) {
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
