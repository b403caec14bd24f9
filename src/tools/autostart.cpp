#include "tools/autostart.h"

#include "platform/replaceablefile.h"

#include <QFileInfo>

namespace muhe {

namespace {

AutoStartOutcome failure(const QString& problem)
{
    AutoStartOutcome outcome;
    outcome.problem = problem;
    return outcome;
}

AutoStartOutcome done(int result, bool checked)
{
    AutoStartOutcome outcome;
    outcome.result = result;
    outcome.checked = checked;
    return outcome;
}

} // namespace

AutoStart::AutoStart(QString applicationTitle, QString executablePath, AutoStartFolder folder, QString appDir)
    : m_title(std::move(applicationTitle))
    , m_executable(std::move(executablePath))
    , m_folder(std::move(folder))
    , m_appDir(std::move(appDir))
{}

QStringList AutoStart::command() const
{
    QStringList command{m_executable};
    if (!m_appDir.isEmpty())
        command << QStringLiteral("--app-dir") << m_appDir;
    return command << QStringLiteral("-KelSrv") << QStringLiteral("5000");
}

AutoStartOutcome AutoStart::sync(bool toggle) const
{
    const bool writable = m_folder.isWritable();
    const bool exists = writable && m_folder.hasEntry(m_title);
    const bool ours = exists && m_folder.entryExec(m_title) == desktopExecValue(command());
    if (!toggle)
        return done(0, ours);
    if (!writable)
        return failure(QStringLiteral("no right to change %1").arg(m_folder.folder()));
    if (ours) {
        const QString problem = m_folder.removeEntry(m_title);
        return problem.isEmpty() ? done(1, false) : failure(problem);
    }
    if (!QFileInfo(m_executable).isFile())
        return failure(QStringLiteral("the program %1 is not there").arg(m_executable));
    if (const std::optional<ReplaceablePlace> place = replaceableByOthers(m_executable)) {
        AutoStartOutcome refused =
            failure(QStringLiteral("%1 %2: %3 is not started at logon").arg(place->path, place->reason, m_executable));
        refused.replaceablePlace = place->path;
        return refused;
    }
    const QString problem = m_folder.writeEntry(m_title, command());
    return problem.isEmpty() ? done(2, true) : failure(problem);
}

QString autoStartMessage(const AutoStartOutcome& outcome)
{
    switch (outcome.result) {
    case 2:
        return QStringLiteral("设置开机【启动】成功！");
    case 1:
        return QStringLiteral("设置开机【不启动】成功！");
    // A mere look (result 0) would land here as well, so the message fits only the outcome of a
    // switch.
    default:
        if (outcome.replaceablePlace.isEmpty())
            return QStringLiteral("设置失败！");
        return QStringLiteral("设置失败！\n%1 可被其他用户修改，开机时运行本程序并不安全。"
                              "请去掉其他用户对它的写权限后再试。")
            .arg(outcome.replaceablePlace);
    }
}

} // namespace muhe
