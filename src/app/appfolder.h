#pragma once

#include <QString>

namespace muhe {

// Where config.ini, srvdbcfg.db and the log folders live (AppDir).
struct AppFolder {
    enum class Source {
        Given,          // --app-dir DIR or the folder argument
        ProgramFolder,  // the folder of the executable: a copied folder works as a whole
        UserDataFolder, // the program is installed where it may not write
    };
    QString path;
    Source source = Source::Given;
};

// The given folder when there is one; else the program's folder when this user may write to it
// and it is not a system folder (below /usr, /bin or /sbin); else the per-user data folder.
AppFolder chooseAppFolder(const QString& given, const QString& programFolder, bool programFolderWritable,
                          const QString& userDataFolder);

// Where a program looks when no folder is given, besides its own.
enum class FolderFallback {
    None,           // its own folder, whatever it is (the service: its unit names its folder)
    UserDataFolder, // the per-user data folder where it may not use its own (the desktop program)
};

// The application folder with the facts of this machine: the given one, else as `fallback` says.
AppFolder chooseAppFolder(const QString& given, const QString& programFolder, FolderFallback fallback);

// Why the application folder is unsafe, when its group or everyone may write to it (and it is
// not sticky): anyone could then put another config.ini or srvdbcfg.db in it. Empty otherwise.
QString appFolderOpenToOthers(const QString& folder);

// $XDG_DATA_HOME/muhe-sms, by default ~/.local/share/muhe-sms.
QString userDataFolder();

} // namespace muhe
