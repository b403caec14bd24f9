#include "dispatch/journallog.h"

#include "app/dailylog.h"
#include "app/dailylogreader.h"

#include <array>

namespace muhe {

namespace {

constexpr std::array<QStringView, 7> kLabels = {u"状态：", u"类别：", u"时间：", u"账套：",
                                                u"号码：", u"内容：", u"说明："};
constexpr std::array<QStringView, 6> kCaptions = {u"成功", u"失败", u"提醒", u"异常", u"启动", u"停止"};

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

void noteProblem(JournalReadProblems* problems, const DailyFileRead& read)
{
    if (!problems)
        return;
    if (!read.problem.isEmpty())
        problems->files.append(read.problem);
    else if (read.cutLines > 0)
        problems->files.append(QStringLiteral("%1 行过长，已截断").arg(read.cutLines));
}

} // namespace

std::optional<JournalLineView> parseJournalLine(QStringView line)
{
    std::array<QStringView, 7> fields;
    qsizetype start = 0;
    for (int i = 0; i < 7; ++i) {
        const qsizetype tab = i < 6 ? line.indexOf(QLatin1Char('\t'), start) : line.size();
        if (tab < 0)
            return std::nullopt;
        const QStringView field = line.mid(start, tab - start);
        if (!field.startsWith(kLabels[static_cast<size_t>(i)]))
            return std::nullopt;
        fields[static_cast<size_t>(i)] = field.mid(kLabels[static_cast<size_t>(i)].size());
        start = tab + 1;
    }
    if (fields[6].contains(QLatin1Char('\t')))
        return std::nullopt;

    JournalLineView view;
    view.status = fields[0];
    view.category = fields[1];
    view.time = fields[2];
    view.account = fields[3];
    view.number = fields[4];
    view.content = fields[5];
    view.remark = fields[6];
    for (size_t k = 0; k < kCaptions.size(); ++k) {
        if (view.status.startsWith(kCaptions[k])) {
            view.kind = static_cast<JournalKind>(k);
            break;
        }
    }
    return view;
}

JournalRow toJournalRow(const JournalLineView& line)
{
    JournalRow row;
    row.kind = line.kind.value_or(JournalKind::Reminder);
    row.status = line.status.toString();
    row.category = line.category.toString();
    row.time = line.time.toString();
    row.account = line.account.toString();
    row.number = line.number.toString();
    row.content = line.content.toString();
    row.remark = line.remark.toString();
    return row;
}

JournalLog::JournalLog(QString appDir)
    : m_appDir(std::move(appDir))
{}

QString JournalLog::dayFile(const QDate& day) const
{
    return dailyLogPath(m_appDir, QString::fromLatin1(kSendSmsLogFolder), day);
}

bool JournalLog::forEachRow(const QDate& day, JournalReadProblems* problems,
                            const std::function<bool(const JournalLineView&)>& onRow) const
{
    bool stopped = false;
    const DailyFileRead read = readDailyFile(dayFile(day), [&](QStringView text) {
        const std::optional<JournalLineView> line = parseJournalLine(text);
        if (!line) {
            if (problems)
                ++problems->unreadableLines;
            return true;
        }
        stopped = !onRow(*line);
        return !stopped;
    });
    noteProblem(problems, read);
    return !stopped;
}

std::vector<DailyCount> JournalLog::countDay(const QDate& day, JournalReadProblems* problems) const
{
    std::vector<DailyCount> counts;
    forEachRow(day, problems, [&](const JournalLineView& line) {
        if (line.kind != JournalKind::Success && line.kind != JournalKind::Failure)
            return true;
        // A day has few account sets: a look along them beats hashing every line.
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const DailyCount& count) { return count.account == line.account; });
        if (it == counts.end())
            it = counts.insert(counts.end(), DailyCount{day, line.account.toString(), 0, 0});
        if (line.kind == JournalKind::Success)
            ++it->success;
        else
            ++it->failure;
        return true;
    });
    return counts;
}

std::vector<DailyCount> JournalLog::countRows(const QDate& from, const QDate& to, JournalReadProblems* problems,
                                              const std::atomic<bool>* cancel) const
{
    std::vector<DailyCount> counts;
    for (QDate day = from; day.isValid() && day <= to && !cancelled(cancel); day = day.addDays(1)) {
        std::vector<DailyCount> ofDay = countDay(day, problems);
        counts.insert(counts.end(), std::make_move_iterator(ofDay.begin()), std::make_move_iterator(ofDay.end()));
    }
    return counts;
}

std::vector<JournalRow> JournalLog::rows(const QDate& from, const QDate& to, const Filter& keep, qsizetype limit,
                                         bool* more, JournalReadProblems* problems,
                                         const std::atomic<bool>* cancel) const
{
    std::vector<JournalRow> rows;
    bool full = false;
    for (QDate day = from; day.isValid() && day <= to && !full && !cancelled(cancel); day = day.addDays(1)) {
        forEachRow(day, problems, [&](const JournalLineView& line) {
            if (keep && !keep(line))
                return true;
            if (qsizetype(rows.size()) >= limit) {
                full = true;
                return false;
            }
            rows.push_back(toJournalRow(line));
            return !cancelled(cancel);
        });
    }
    if (more)
        *more = full;
    return rows;
}

JournalLog::Filter journalRowFilter(const QString& account, const QString& text)
{
    return [account, text](const JournalLineView& line) {
        if (!account.isEmpty() && line.account != account)
            return false;
        if (text.isEmpty())
            return true;
        for (QStringView field : {line.number, line.content, line.account, line.remark}) {
            if (field.contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray journalRowsCsv(const std::vector<JournalRow>& rows, bool withMark)
{
    QString text = QStringLiteral("状态,类别,时间,账套,号码,内容,说明\r\n");
    for (const JournalRow& row : rows) {
        const QString fields[] = {row.status, row.category, row.time, row.account, row.number, row.content, row.remark};
        for (int i = 0; i < 7; ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += csvField(fields[i]);
        }
        text += QLatin1String("\r\n");
    }
    QByteArray bytes = withMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    return bytes + text.toUtf8();
}

} // namespace muhe
