#pragma once

#include <QString>
#include <QStringList>

namespace muhe {

// What the programs take from their command line: the application folder, as a first plain
// argument or with --app-dir DIR. Everything else is ignored, the "-KelSrv 5000" that a start at
// logon passes included.
struct LaunchOptions {
    QString appDir; // absolute; empty when none was given
    QStringList ignored;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
LaunchOptions parseLaunchOptions(const QStringList& arguments);

} // namespace muhe
