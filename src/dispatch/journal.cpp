#include "dispatch/journal.h"

#include "app/dailylog.h"
#include "app/formats.h"

#include <exception>

namespace muhe {

namespace {

struct KindInfo {
    const char16_t* caption;
    int imageIndex;
};

// Indexed by the value of JournalKind, so the order must match the enum: Failure is 1 and gives 失败
// with image 8.
constexpr KindInfo kKinds[] = {
    {u"成功", 5}, {u"失败", 8}, {u"提醒", 0}, {u"异常", 4}, {u"启动", 9}, {u"停止", 10},
};

const KindInfo& info(JournalKind kind)
{
    return kKinds[static_cast<int>(kind)];
}

} // namespace

QString journalCaption(JournalKind kind)
{
    return QString::fromUtf16(info(kind).caption);
}

int journalImageIndex(JournalKind kind)
{
    return info(kind).imageIndex;
}

JournalRow makeJournalRow(JournalKind kind, int rowNumber, const QDateTime& now, const QString& account,
                          const QString& number, const QString& content, const QString& remark)
{
    JournalRow row;
    row.kind = kind;
    // Row 12 of kind Success reads 成功[12].
    row.status = journalCaption(kind) + QLatin1Char('[') + QString::number(rowNumber) + QLatin1Char(']');
    row.category = QStringLiteral("发短信");
    row.time = formatJournalTime(now);
    row.account = account;
    row.number = number;
    row.content = content;
    row.remark = remark;
    return row;
}

QString journalFileLine(const JournalRow& row)
{
    const QChar tab(9);
    const auto field = &visibleControlCharacters;
    return QStringLiteral("状态：") + field(row.status) + tab + QStringLiteral("类别：") + field(row.category) + tab +
           QStringLiteral("时间：") + field(row.time) + tab + QStringLiteral("账套：") + field(row.account) + tab +
           QStringLiteral("号码：") + field(row.number) + tab + QStringLiteral("内容：") + field(row.content) + tab +
           QStringLiteral("说明：") + field(row.remark) + QStringLiteral("\r\n");
}

Journal::Journal(QString appDir, int keepLogDays)
    : m_appDir(std::move(appDir))
    , m_retention(m_appDir, keepLogDays)
{
    m_retention.onDay(QDate::currentDate());
}

int Journal::rowCount() const
{
    // The mutex is not recursive, so an observer, which runs with it held, must not call this.
    std::lock_guard lock(m_mutex);
    return m_rowCount;
}

JournalRow Journal::JournalEvent(JournalKind kind, const QString& account, int sysInfoId, const QString& number,
                                 const QString& content, const QString& remark)
{
    JournalRow row;
    std::lock_guard lock(m_mutex);
    try {
        const QDateTime now = QDateTime::currentDateTime();
        row = makeJournalRow(kind, m_rowCount + 1, now, account, number, content, remark);
        ++m_rowCount;
        m_retention.onDay(now.date());
        // A file that cannot be written is said once, and once more when it can be again; the
        // rows meanwhile live in the list or on standard output only.
        QString failure;
        const OutageLog::Subject file{QStringLiteral("journal"), QStringLiteral("发送日志 SendSmsLog/"),
                                      QStringLiteral("写入"), QString::fromLatin1(kJournalErrorTag), sysInfoId};
        if (appendDailyLine(m_appDir, QString::fromLatin1(kSendSmsLogFolder), journalFileLine(row), now.date(),
                            &failure))
            m_fileOutage.reached(m_appDir, file);
        else
            m_fileOutage.lost(m_appDir, file, failure);
        if (m_observer)
            m_observer(row);
    } catch (const std::exception& error) {
        WriteErrorLog(m_appDir, sysInfoId, -1, QString::fromLatin1(kJournalErrorTag), QString::fromUtf8(error.what()));
    }
    return row;
}

} // namespace muhe
