#include "ui/desktopapplication.h"

#include "app/appcontext.h"
#include "app/appfolder.h"
#include "app/clock.h"
#include "app/launchoptions.h"
#include "app/lingeringthreads.h"
#include "data/connectionregistry.h"
#include "data/datamodule.h"
#include "data/dbconfigstore.h"
#include "data/freetdsconfig.h"
#include "data/localconfig.h"
#include "data/storedlogin.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"
#include "ui/databasedialog.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"
#include "ui/qttranslation.h"

#include <QApplication>
#include <QScopeGuard>

#include <exception>

namespace muhe {

namespace {

// The main window after a successful login, until the exit flow ends the event loop.
void runMainWindow(AppContext& context, ConnectionRegistry& registry)
{
    MainWindow window(context, registry, steadyClock(), MainWindow::defaultOptions());
    TerminationSignals terminations([&window](int) { window.exitWithoutQuestion(); }, &window);
    window.show();
    QApplication::exec();
    window.shutdown();
}

} // namespace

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
    applyEndpointOverrides(context);
    applyErpTimeouts(context);
    applyErpEncryption(context);
    applyServerAliases(context);
    applyDispatchPace(context);
    QCoreApplication::setApplicationName(context.applicationTitle());
    QCoreApplication::setApplicationVersion(context.versionText());
    QApplication::setWindowIcon(Pictures::applicationIcon());

    SingleInstance instance(context.applicationTitle());
    const QString refusal = startupRefusal(context, instance);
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
        TerminationSignals terminations([&dialog](int) { dialog.reject(); }, &dialog);
        dialog.exec();
    }
    if (!context.ErpLoginOk || !dataModule.created())
        return 0;
    runMainWindow(context, dataModule.registry());
    dataModule.registry().close();
    return 0;
}

int runDesktopApplication(int argc, char** argv)
{
    FreeTdsConfig::prepareProcess(); // sets an environment variable: before any thread exists
    QApplication app(argc, argv);
    QtTranslation::install();
    // The window hides to the tray; a message box closed meanwhile must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    return runGuarded([] { return startDesktop(QCoreApplication::arguments()); });
}

} // namespace muhe
