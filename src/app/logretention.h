#pragma once

#include <QDate>
#include <QString>

namespace muhe {

// [Other] KeepLogDays: the daily files of SendSmsLog and ErrorLog are kept for that many days
// before today; older ones are removed. 0 keeps every file.
class LogRetention {
public:
    LogRetention(QString appDir, int keepDays);

    // Removes what is too old on `today`, once a day: the first call and each call on a new day
    // do the work, the others only compare the date.
    void onDay(const QDate& today);

    int keepDays() const { return m_keepDays; }

    // Removes the files named yyyy-mm-dd.txt dated before today - keepDays from the two folders;
    // anything else in them stays. Returns how many went; writes the ones that could not go to
    // the error log.
    static int removeOldFiles(const QString& appDir, int keepDays, const QDate& today);

private:
    QString m_appDir;
    int m_keepDays;
    QDate m_lastDay;
};

} // namespace muhe
