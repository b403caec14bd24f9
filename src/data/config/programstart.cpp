#include "data/config/programstart.h"

#include "app/appcontext.h"
#include "app/appfolder.h"
#include "app/dailylog.h"
#include "data/config/dbconfigstore.h"

#include <QCoreApplication>
#include <QFile>

namespace muhe {

namespace {

const auto kAppDirLogTag = QStringLiteral("AppDir");

void warnAndLog(const AppContext& context, const QString& tag, const QString& text,
                const std::function<void(const QString&)>& warn)
{
    WriteErrorLog(context.AppDir, -1, -1, tag, text);
    warn(text);
}

} // namespace

ProgramStart::ProgramStart(AppContext& context, const QString& givenFolder, const Options& options)
    : m_context(context)
{
    const AppFolder folder =
        chooseAppFolder(givenFolder, QCoreApplication::applicationDirPath(),
                        options.userDataFolderFallback ? FolderFallback::UserDataFolder : FolderFallback::None);
    if (folder.source == AppFolder::Source::UserDataFolder) {
        const QString error = ensureLocalConfigDatabase(folder.path);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error)); // the configuration file check then refuses to start
    }
    context.applyStartupDefaults(folder.path);
    QCoreApplication::setApplicationName(options.applicationName.isEmpty() ? context.applicationTitle()
                                                                           : options.applicationName);
    QCoreApplication::setApplicationVersion(context.versionText());
    m_settings = applySettings(context);
}

void ProgramStart::reportWarnings(const std::function<void(const QString&)>& warn) const
{
    reportSettingProblems(m_context, m_settings, warn);
    if (const QString open = appFolderOpenToOthers(m_context.AppDir); !open.isEmpty())
        warnAndLog(m_context, kAppDirLogTag, open, warn);
}

QString ProgramStart::takeLocks()
{
    m_titleLock.emplace(m_context.applicationTitle());
    m_folderLock.emplace(appFolderLockName(), m_context.AppDir);
    const bool several = readMoreSoft(m_context.AppDir) != 0;
    if (!several && !m_titleLock->tryAcquire())
        return QStringLiteral("软件已启动，不能重复启动！");
    if (!QFile::exists(m_context.AppDir + QStringLiteral("/srvdbcfg.mdb")) &&
        !QFile::exists(m_context.AppDir + QStringLiteral("/srvdbcfg.db")))
        return QStringLiteral("短信助理数据库配置文件丢失！");
    // The title's lock lives in this user's own folder, which a service with a /tmp of its own
    // or another user does not see: the folder's own lock finds them. A folder that cannot take
    // a lock (read-only) cannot take logs or a ledger either; that is said where they fail.
    if (!several && !m_folderLock->tryAcquire() && m_folderLock->heldByAnother())
        return QStringLiteral("软件已启动，不能重复启动！");
    return QString();
}

void reportSettingProblems(const AppContext& context, const SettingsReport& settings,
                           const std::function<void(const QString&)>& warn)
{
    for (const SettingProblem& problem : settings.problems)
        warnAndLog(context, QString::fromLatin1(kSettingsLogTag), QStringLiteral("config.ini ") + problem.text, warn);
}

QString appFolderLockName()
{
    return QStringLiteral("muhe-sms");
}

} // namespace muhe
