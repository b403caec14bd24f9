/*
 * Picks the folder for the program's data: the two-argument chooseAppFolder() gathers the write
 * permission and the per-user path, and the four-argument one decides from them without touching
 * the disk.
 */
#include "app/appfolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace muhe {

namespace {

bool isSystemFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    // The added slash keeps a folder such as /usrdata from counting as below /usr.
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
    // Root may write to /usr/bin, so the write permission alone would not keep data out of it.
    if (programFolderWritable && !isSystemFolder(programFolder))
        return {QDir::cleanPath(programFolder), AppFolder::Source::ProgramFolder};
    return {QDir::cleanPath(userDataFolder), AppFolder::Source::UserDataFolder};
}

AppFolder chooseAppFolder(const QString& given, const QString& programFolder)
{
    // A folder that does not exist fails this test too.
    const bool writable = ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
    return chooseAppFolder(given, programFolder, writable, userDataFolder());
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/muhe-sms");
}

} // namespace muhe
