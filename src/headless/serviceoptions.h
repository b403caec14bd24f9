#pragma once

#include "headless/logcommands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>

namespace muhe {

// The command line of muhe-sms-service (see runHeadlessService): at most one command, its
// arguments, and the application folder as a plain argument or with --app-dir.
class ServiceOptions {
public:
    enum class Command {
        Run, // the service itself
        CreateConfigDb,
        Check,
        Status,
        SetLogin,
        SetGateway,
        SendTest,
        DailyFiles, // --log, --error-log, --report (LogCommands)
    };

    ServiceOptions();
    ServiceOptions(const ServiceOptions&) = delete;
    ServiceOptions& operator=(const ServiceOptions&) = delete;

    // Reads the arguments as QCoreApplication::arguments() gives them. False, with the reason on
    // standard error, when they cannot be used: the program then ends with kExitUsage.
    bool read(const QStringList& arguments);
    // --help or --version: answered, and the process ends. Only once the application's name and
    // version are set.
    void answerHelpOrVersion();

    Command command() const { return m_command; }
    // The folder given (absolute), empty when none was.
    const QString& folder() const { return m_folder; }
    // --send-test MOBILE TEXT.
    QString testMobile() const;
    const QString& testText() const { return m_testText; }
    const LogCommands& dailyFileCommands() const { return *m_dailyFiles; }

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_createDb;
    QCommandLineOption m_check;
    QCommandLineOption m_setLogin;
    QCommandLineOption m_setGateway;
    QCommandLineOption m_status;
    QCommandLineOption m_sendTest;
    QCommandLineOption m_appDir;
    std::unique_ptr<LogCommands> m_dailyFiles; // its options come after ours in --help
    Command m_command = Command::Run;
    QString m_folder;
    QString m_testText;
};

} // namespace muhe
