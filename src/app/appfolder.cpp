/*
 * Decides which folder the program works in and reports one whose permissions let other users
 * write to it. The short chooseAppFolder() gathers the facts of the machine and passes them to the
 * longer one, which decides from its arguments alone without touching the disk.
 */
#include "app/appfolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace muhe {

namespace {

bool isSystemFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    // The slash is added before the prefix test so that only whole path components match:
    // "/usr/bin" counts, "/usrdata" does not.
    for (const QLatin1String root : {QLatin1String("/usr"), QLatin1String("/bin"), QLatin1String("/sbin")}) {
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

AppFolder chooseAppFolder(const QString& given, const QString& programFolder, bool programFolderWritable,
                          const QString& userDataFolder)
{
    if (!given.isEmpty())
        return {QDir::cleanPath(given), AppFolder::Source::Given};
    if (programFolderWritable && !isSystemFolder(programFolder))
        return {QDir::cleanPath(programFolder), AppFolder::Source::ProgramFolder};
    return {QDir::cleanPath(userDataFolder), AppFolder::Source::UserDataFolder};
}

AppFolder chooseAppFolder(const QString& given, const QString& programFolder, FolderFallback fallback)
{
    // Without a fallback the program's own folder is taken before its write permission is looked
    // at.
    if (fallback == FolderFallback::None && given.isEmpty())
        return {QDir::cleanPath(programFolder), AppFolder::Source::ProgramFolder};
    // A folder that doesn't exist also fails this test and so leads to the per-user folder.
    const bool writable = ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
    return chooseAppFolder(given, programFolder, writable, userDataFolder());
}

QString appFolderOpenToOthers(const QString& folder)
{
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QString(); // said elsewhere: its files are missing
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    if (sticky || (status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return QString();
    // The mode is printed as four octal digits, so a folder with rwxrwxr-x appears as 0775.
    return QStringLiteral("程序目录 %1 的权限为 %2，同组或其他用户也能写入：他们可以替换其中的 config.ini 或 "
                          "srvdbcfg.db（请用 chmod go-w 收回）")
        .arg(folder)
        .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/muhe-sms");
}

} // namespace muhe
