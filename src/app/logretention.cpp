/*
 * Deletes daily log files by the date in their names, not by their modification times. onDay lets
 * one pass through per date and hands the work to the static removeOldFiles, which walks both log
 * folders and reports each failed deletion. The last date handled lives in memory only, so a new
 * object starts with a pass of its own.
 */
#include "app/logretention.h"

#include "app/dailylog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace muhe {

LogRetention::LogRetention(QString appDir, int keepDays)
    : m_appDir(std::move(appDir))
    , m_keepDays(keepDays < 0 ? 0 : keepDays)
{}

void LogRetention::onDay(const QDate& today)
{
    if (m_keepDays == 0 || today == m_lastDay)
        return;
    // Noted before the work, so a file that could not be removed is tried again only when the date
    // changes.
    m_lastDay = today;
    removeOldFiles(m_appDir, m_keepDays, today);
}

int LogRetention::removeOldFiles(const QString& appDir, int keepDays, const QDate& today)
{
    if (keepDays <= 0)
        return 0;
    static const QRegularExpression dayName(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})\\.txt$"));
    // With keepDays 7 and today 2024-03-10 this is 2024-03-03: that day's file stays, the one of
    // 2024-03-02 goes.
    const QDate oldestKept = today.addDays(-keepDays);
    int removed = 0;
    for (const char* folder : {kSendSmsLogFolder, kErrorLogFolder}) {
        const QString path = appDir + QLatin1Char('/') + QLatin1String(folder);
        const QStringList names = QDir(path).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        for (const QString& name : names) {
            const QRegularExpressionMatch match = dayName.match(name);
            if (!match.hasMatch())
                continue;
            // The pattern also accepts a name like 2024-02-31.txt; its QDate is invalid and the
            // file stays.
            const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
            if (!day.isValid() || day >= oldestKept)
                continue;
            const QByteArray file = QFile::encodeName(path + QLatin1Char('/') + name);
            // A day file only: a link or anything else in its place stays (unlink would not
            // follow a link, but what is not ours is not ours to remove).
            struct stat info {};
            if (::lstat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            if (::unlink(file.constData()) == 0) {
                ++removed;
            } else {
                WriteErrorLog(appDir, -1, -1, QStringLiteral("KeepLogDays"),
                              QStringLiteral("无法删除过期日志 ") + QString::fromLocal8Bit(file) +
                                  QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(errno)));
            }
        }
    }
    return removed;
}

} // namespace muhe
