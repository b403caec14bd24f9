/*
 * Registers the log options with a shared command line parser and later runs the one that was
 * chosen. The parser must have parsed before requested(), folderArguments() or run() is called, as
 * they read their answers from it. run() refuses combined commands, then printDay() streams a
 * day's file line by line, while printReport() gathers its counts into one text first. Results go
 * to the out stream, complaints to err, and the int returned serves as exit status.
 */
#include "headless/logcommands.h"

#include "app/dailylog.h"
#include "app/dailylogreader.h"
#include "app/formats.h"
#include "dispatch/journallog.h"

#include <QCommandLineParser>

namespace muhe {

namespace {

// A report over more days than this is surely a mistyped year.
constexpr qint64 kMaxReportDays = 3660;

// The comparison is in UTF-8 bytes, not characters; a short write gives false.
bool write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) ==
           static_cast<size_t>(bytes.size());
}

// Gives an invalid QDate for text that is neither "today" nor a real date, such as 2024-02-30;
// callers must check isValid().
QDate parseDay(const QString& text)
{
    if (text == QLatin1String("today"))
        return QDate::currentDate();
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

} // namespace

LogCommands::LogCommands(QCommandLineParser& parser)
    : m_parser(parser)
    , m_log(QStringLiteral("log"),
            QStringLiteral("Print the send log of the day (YYYY-MM-DD or today) as UTF-8 text and exit."),
            QStringLiteral("DATE"))
    , m_errorLog(QStringLiteral("error-log"),
                 QStringLiteral("Print the error log of the day (YYYY-MM-DD or today) as UTF-8 text and exit."),
                 QStringLiteral("DATE"))
    , m_report(QStringLiteral("report"),
               QStringLiteral("Print, for each day from FROM to TO (YYYY-MM-DD) and account set, the number of "
                              "成功 and of 失败 rows of the send log, tab-separated, and exit; TO follows as the "
                              "next argument."),
               QStringLiteral("FROM"))
    , m_csv(QStringLiteral("csv"), QStringLiteral("With --report: print CSV, with a header line."))
{
    // The parser is held by reference, so it must outlive this object.
    parser.addOptions({m_log, m_errorLog, m_report, m_csv});
}

bool LogCommands::requested() const
{
    return m_parser.isSet(m_log) || m_parser.isSet(m_errorLog) || m_parser.isSet(m_report);
}

QStringList LogCommands::folderArguments() const
{
    // With `--report 2024-01-01 2024-01-31 /data` the option takes the first date, the positional
    // arguments are 2024-01-31 and /data, and dropping the first leaves /data.
    QStringList arguments = m_parser.positionalArguments();
    if (m_parser.isSet(m_report) && !arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

int LogCommands::run(const QString& appDir, std::FILE* out, std::FILE* err) const
{
    // Each set option counts as 1, so two of them make 2 and are refused. --csv is not counted,
    // and printDay() does not look at it.
    if (int(m_parser.isSet(m_log)) + int(m_parser.isSet(m_errorLog)) + int(m_parser.isSet(m_report)) > 1) {
        write(err, QStringLiteral("--log, --error-log and --report go one at a time\n"));
        return 2;
    }
    if (m_parser.isSet(m_log))
        return printDay(appDir, kSendSmsLogFolder, m_parser.value(m_log), out, err);
    if (m_parser.isSet(m_errorLog))
        return printDay(appDir, kErrorLogFolder, m_parser.value(m_errorLog), out, err);
    // Also reached when no command is set; the empty FROM then fails the date check and gives 2,
    // so ask requested() first.
    return printReport(appDir, out, err);
}

int LogCommands::printDay(const QString& appDir, const char* folder, const QString& dateText, std::FILE* out,
                          std::FILE* err) const
{
    const QDate day = parseDay(dateText);
    if (!day.isValid()) {
        write(err,
              QStringLiteral("日期有误：%1（应为 YYYY-MM-DD 或 today）\n").arg(visibleControlCharacters(dateText)));
        return 2;
    }
    const QString path = dailyLogPath(appDir, QString::fromLatin1(folder), day);
    bool outputGone = false;
    // The callback returns false when a write fails, to tell the reader that no more lines are
    // wanted. outputGone holds the result of the latest write.
    const DailyFileRead read = readDailyFile(path, [&](QStringView line) {
        outputGone = !write(out, printableLogLine(line) + QLatin1Char('\n'));
        return !outputGone;
    });
    std::fflush(out);
    if (read.outcome == DailyFileRead::Outcome::Missing) {
        write(err, QStringLiteral("没有这一天的日志：%1\n").arg(path));
        return 1;
    }
    // Lines read before the problem arose may already be printed; the status is still 1.
    if (!read.problem.isEmpty()) {
        write(err, read.problem + QLatin1Char('\n'));
        return 1;
    }
    return outputGone ? 1 : 0;
}

int LogCommands::printReport(const QString& appDir, std::FILE* out, std::FILE* err) const
{
    const QStringList positional = m_parser.positionalArguments();
    const QDate from = parseDay(m_parser.value(m_report));
    // A missing TO becomes a null date, so the check below rejects it and constFirst() is not
    // called on an empty list.
    const QDate to = positional.isEmpty() ? QDate() : parseDay(positional.constFirst());
    // FROM equal to TO passes as a one-day report. daysTo() leaves out the first day, so the
    // largest difference accepted, 3659, covers 3660 days with both ends counted.
    if (!from.isValid() || !to.isValid() || from > to || from.daysTo(to) >= kMaxReportDays) {
        write(err, QStringLiteral("用法：--report FROM TO [folder]，日期为 YYYY-MM-DD，FROM 不晚于 TO，"
                                  "相隔不超过 %1 天\n")
                       .arg(kMaxReportDays));
        return 2;
    }
    JournalReadProblems problems;
    const std::vector<DailyCount> counts = JournalLog(appDir).countRows(from, to, &problems);
    const bool csv = m_parser.isSet(m_csv);
    // The CSV header is printed even when there are no counts; the tab-separated form then prints
    // nothing.
    QString text = csv ? QStringLiteral("日期,账套,成功,失败\n") : QString();
    for (const DailyCount& count : counts) {
        const QString account = visibleControlCharacters(count.account);
        if (csv)
            text += QStringLiteral("%1,%2,%3,%4\n")
                        .arg(formatDate(count.day), csvField(account))
                        .arg(count.success)
                        .arg(count.failure);
        else
            text += QStringLiteral("%1\t%2\t%3\t%4\n")
                        .arg(formatDate(count.day), account)
                        .arg(count.success)
                        .arg(count.failure);
    }
    write(out, text);
    std::fflush(out);
    for (const QString& problem : problems.files)
        write(err, problem + QLatin1Char('\n'));
    // Skipped lines are only mentioned; a file listed in problems.files is what turns the status
    // to 1, though the counts have been printed by then.
    if (problems.unreadableLines > 0)
        write(err, QStringLiteral("%1 行不是发送记录，未计入\n").arg(problems.unreadableLines));
    return problems.files.isEmpty() ? 0 : 1;
}

} // namespace muhe
