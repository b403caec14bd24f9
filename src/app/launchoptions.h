#pragma once

#include <QString>
#include <QStringList>

namespace muhe {

// What the desktop program takes from its command line: the application folder, as a first plain
// argument or with --app-dir DIR (default: the program's folder). Everything else is ignored,
// the "-KelSrv 5000" that a start at logon passes included.
struct LaunchOptions {
    QString appDir;
    QStringList ignored;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
LaunchOptions parseLaunchOptions(const QStringList& arguments, const QString& defaultAppDir);

} // namespace muhe
