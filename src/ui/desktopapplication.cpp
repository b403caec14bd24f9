#include "ui/desktopapplication.h"

#include "app/appcontext.h"
#include "app/clock.h"
#include "app/launchoptions.h"
#include "data/connectionregistry.h"
#include "data/localconfig.h"
#include "data/storedlogin.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"

#include <QApplication>

namespace muhe {

int runDesktopApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The window hides to the tray; a message box closed meanwhile must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const LaunchOptions options =
        parseLaunchOptions(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
    AppContext context;
    context.applyStartupDefaults(options.appDir);
    applyEndpointOverrides(context);
    QCoreApplication::setApplicationName(context.applicationTitle());
    QCoreApplication::setApplicationVersion(context.versionText());
    QApplication::setWindowIcon(Pictures::applicationIcon());

    SingleInstance instance(context.applicationTitle());
    const QString refusal = startupRefusal(context, instance);
    if (!refusal.isEmpty()) {
        MessageBox::information(nullptr, refusal);
        return 0;
    }

    ConnectionRegistry registry(context);
    context.DataModuleCreated = true;
    const QString failure = connectStoredLogin(registry, context);
    if (!failure.isEmpty()) {
        MessageBox::information(nullptr, failure);
        return 0;
    }

    {
        MainWindow window(context, registry, steadyClock(), MainWindow::defaultOptions());
        TerminationSignals terminations([&window](int) { window.exitWithoutQuestion(); }, &app);
        window.show();
        QApplication::exec();
        window.shutdown();
    }
    registry.close();
    return 0;
}

} // namespace muhe
