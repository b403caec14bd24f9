/*
 * Turns repeated reports of failure and success into one line per change of state. lost and
 * reached look the subject up by its key in m_lost, and only a report that changes that list goes
 * on to write. Both hold m_mutex through the write, so the observer must not call back into the
 * same log: the mutex is not recursive.
 */
#include "app/outagelog.h"

#include "app/dailylog.h"

#include <QDateTime>

#include <algorithm>

namespace muhe {

namespace {

const auto kErpTag = QStringLiteral("Erp_Connection");
const auto kGatewayTag = QStringLiteral("Gateway");

} // namespace

OutageLog::Subject OutageLog::erpSystemDatabase(const QString& database)
{
    return {QStringLiteral("erp"), QStringLiteral("ERP 系统数据库 %1").arg(database), QStringLiteral("连接"), kErpTag,
            -1};
}

OutageLog::Subject OutageLog::accountSet(int sysInfoId, const QString& name)
{
    // The key holds the number alone, so an account set reported under another name is still the
    // same subject.
    return {QStringLiteral("account:%1").arg(sysInfoId),
            QStringLiteral("账套 %1（sysinfoid %2）").arg(name).arg(sysInfoId), QStringLiteral("连接"), kErpTag,
            sysInfoId};
}

OutageLog::Subject OutageLog::gateway()
{
    return {QStringLiteral("gateway"), QStringLiteral("短信网关"), QStringLiteral("连接"), kGatewayTag, -1};
}

void OutageLog::lost(const QString& appDir, const Subject& subject, const QString& reason)
{
    std::lock_guard lock(m_mutex);
    const bool already =
        std::any_of(m_lost.begin(), m_lost.end(), [&](const Subject& s) { return s.key == subject.key; });
    if (already)
        return;
    // Later reasons for the same outage are not logged: a time-out followed by a refused login
    // leaves only the time-out.
    m_lost.push_back(subject);
    // One arg call fills all three places in a single pass, so a "%1" inside the reason stays as
    // text.
    write(appDir, subject, QStringLiteral("无法%1%2：%3").arg(subject.verb, subject.what, reason));
}

void OutageLog::reached(const QString& appDir, const Subject& subject)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_lost.begin(), m_lost.end(), [&](const Subject& s) { return s.key == subject.key; });
    if (it == m_lost.end())
        return;
    m_lost.erase(it);
    // The erase has ended the stored copy, so the line is built from the caller's subject.
    write(appDir, subject, QStringLiteral("%1已恢复%2").arg(subject.what, subject.verb));
}

QStringList OutageLog::lostNow() const
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const Subject& subject : m_lost)
        names.append(subject.what);
    return names;
}

void OutageLog::setObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void OutageLog::write(const QString& appDir, const Subject& subject, const QString& message)
{
    // Under the lock, so that the lines of one subject keep their order everywhere.
    if (!appDir.isEmpty())
        WriteErrorLog(appDir, subject.a, -1, subject.tag, message);
    if (m_observer) {
        QString line = errorLogLine(QDateTime::currentDateTime(), subject.a, -1, subject.tag, message);
        line.chop(2); // CR LF
        m_observer(subject, line);
    }
}

} // namespace muhe
