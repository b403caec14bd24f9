/*
 * Walks the arguments once, sorting each into a named folder, a positional folder or the ignored
 * list, then picks one folder and makes it absolute.
 */
#include "app/launchoptions.h"

#include <QFileInfo>

namespace muhe {

namespace {
const auto kAppDir = QStringLiteral("--app-dir");
const auto kAutoStartFlag = QStringLiteral("-KelSrv"); // followed by its value
} // namespace

LaunchOptions parseLaunchOptions(const QStringList& arguments)
{
    LaunchOptions options;
    QString named;
    QString positional;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A trailing --app-dir without a value fails this test and ends among the ignored. When
        // repeated, the last one wins, whereas the first positional is kept.
        if (argument == kAppDir && i + 1 < arguments.size()) {
            named = arguments.at(++i);
        } else if (argument.startsWith(kAppDir + QLatin1Char('='))) {
            named = argument.mid(kAppDir.size() + 1);
        } else if (argument.compare(kAutoStartFlag, Qt::CaseInsensitive) == 0) {
            options.ignored << argument;
            if (i + 1 < arguments.size())
                options.ignored << arguments.at(++i);
        } else if (argument.startsWith(QLatin1Char('-')) || !positional.isEmpty()) {
            options.ignored << argument;
        } else {
            positional = argument;
        }
    }
    // An empty value, as in "--app-dir=", falls back to the positional folder.
    const QString folder = !named.isEmpty() ? named : positional;
    if (!folder.isEmpty())
        options.appDir = QFileInfo(folder).absoluteFilePath();
    return options;
}

} // namespace muhe
