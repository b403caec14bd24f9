#pragma once

#include <QCommandLineOption>
#include <QStringList>

#include <cstdio>

class QCommandLineParser;

namespace muhe {

// The service's commands over the daily files: --log DATE and --error-log DATE print a day's
// file as UTF-8, --report FROM TO prints the 成功 and 失败 rows per day and account set
// (tab-separated, or with --csv as CSV).
class LogCommands {
public:
    // Adds the options to the parser.
    explicit LogCommands(QCommandLineParser& parser);

    // After parsing: whether one of the commands was asked for.
    bool requested() const;
    // The positional arguments that name the folder: --report's TO is not one of them.
    QStringList folderArguments() const;
    // Runs the command for the application folder; the exit status (0 done, 1 nothing to show
    // or a file that could not be read, 2 a wrong date).
    int run(const QString& appDir, std::FILE* out, std::FILE* err) const;

private:
    int printDay(const QString& appDir, const char* folder, const QString& dateText, std::FILE* out,
                 std::FILE* err) const;
    int printReport(const QString& appDir, std::FILE* out, std::FILE* err) const;

    QCommandLineParser& m_parser;
    QCommandLineOption m_log;
    QCommandLineOption m_errorLog;
    QCommandLineOption m_report;
    QCommandLineOption m_csv;
};

} // namespace muhe
