#include "tools/autostart.h"

namespace muhe {

namespace {

AutoStartOutcome failure(const QString& problem)
{
    AutoStartOutcome outcome;
    outcome.problem = problem;
    return outcome;
}

} // namespace

AutoStart::AutoStart(QString applicationTitle, QString executablePath, AutoStartFolder folder)
    : m_title(std::move(applicationTitle))
    , m_executable(std::move(executablePath))
    , m_folder(std::move(folder))
{}

QStringList AutoStart::command() const
{
    return {m_executable, QStringLiteral("-KelSrv"), QStringLiteral("5000")};
}

AutoStartOutcome AutoStart::sync(bool toggle) const
{
    const bool writable = m_folder.isWritable();
    const bool exists = writable && m_folder.hasEntry(m_title);
    if (!toggle)
        return AutoStartOutcome{0, exists, QString()};
    if (!writable)
        return failure(QStringLiteral("no right to change %1").arg(m_folder.folder()));
    if (exists) {
        const QString problem = m_folder.removeEntry(m_title);
        return problem.isEmpty() ? AutoStartOutcome{1, false, QString()} : failure(problem);
    }
    const QString problem = m_folder.writeEntry(m_title, command());
    return problem.isEmpty() ? AutoStartOutcome{2, true, QString()} : failure(problem);
}

QString autoStartMessage(int result)
{
    switch (result) {
    case 2:
        return QStringLiteral("设置开机【启动】成功！");
    case 1:
        return QStringLiteral("设置开机【不启动】成功！");
    default:
        return QStringLiteral("设置失败！");
    }
}

} // namespace muhe
