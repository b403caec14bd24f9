/*
 * Turns the command line into one command, its texts and a folder. The constructor registers the
 * options, read() parses and checks the arguments, and the accessors give useful answers only
 * after it has returned true. LogCommands works on the same parser and supplies the plain
 * arguments that read() takes as test text and folder.
 */
#include "headless/serviceoptions.h"

#include "headless/printedline.h"

#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace muhe {

ServiceOptions::ServiceOptions()
    : m_createDb(QStringLiteral("create-config-db"),
                 QStringLiteral("Create srvdbcfg.db with an empty DBConfig table in the folder and exit; an existing "
                                "file is left alone."))
    , m_check(QStringLiteral("check"),
              QStringLiteral("Check the folder's set-up and exit: config.ini, the ERP login and its encryption, the "
                             "account sets with their pending messages, the gateway's balance; one line per step, exit "
                             "status 0 only when every step passed. Nothing is sent or written back."))
    , m_setLogin(
          QStringLiteral("set-login"),
          QStringLiteral("Ask for the ERP's server, database, login and password (one a line from standard "
                         "input when it is no terminal), test the login and store it in srvdbcfg.db, then exit."))
    , m_setGateway(QStringLiteral("set-gateway"),
                   QStringLiteral("Ask for the gateway account, password, access code and signature (one a line from "
                                  "standard input when it is no terminal) and store them in srvdbcfg.db, then exit."))
    , m_status(QStringLiteral("status"),
               QStringLiteral("Show what the service of the folder is doing (exit status 0 while it runs, 3 when it "
                              "does not) and the queues of its account sets."))
    , m_sendTest(QStringLiteral("send-test"),
                 QStringLiteral("Send TEXT to MOBILE through the stored gateway account, without the ERP, and print "
                                "the gateway's answer: --send-test MOBILE TEXT [folder]. Exit status 0 only when "
                                "accepted."),
                 QStringLiteral("MOBILE"))
    , m_appDir(QStringLiteral("app-dir"), QStringLiteral("Application folder, as the folder argument."),
               QStringLiteral("DIR"))
{
    m_parser.setApplicationDescription(QStringLiteral("沐禾短信助理: the SMS dispatch service without windows."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addPositionalArgument(QStringLiteral("folder"),
                                   QStringLiteral("Application folder with config.ini and srvdbcfg.db "
                                                  "(default: the folder of this program)."),
                                   QStringLiteral("[folder]"));
    m_parser.addOptions({m_createDb, m_check, m_setLogin, m_setGateway, m_status, m_sendTest, m_appDir});
    // m_parser is declared before m_dailyFiles, so it is still there when the LogCommands object
    // is destroyed.
    m_dailyFiles = std::make_unique<LogCommands>(m_parser);
}

bool ServiceOptions::read(const QStringList& arguments)
{
    // parse() reports an unknown option by returning false, where process() would end the program;
    // it also leaves --help and --version to answerHelpOrVersion().
    if (!m_parser.parse(arguments)) {
        printLine(stderr, m_parser.errorText());
        return false;
    }
    // Counts different commands, not occurrences: --check --status gives 2 and is refused, --check
    // --check gives 1. With 0 m_command stays at Run.
    int commands = 0;
    if (m_dailyFiles->requested()) {
        m_command = Command::DailyFiles;
        ++commands;
    }
    const std::pair<const QCommandLineOption*, Command> options[] = {
        {&m_createDb, Command::CreateConfigDb}, {&m_check, Command::Check},   {&m_setLogin, Command::SetLogin},
        {&m_setGateway, Command::SetGateway},   {&m_status, Command::Status}, {&m_sendTest, Command::SendTest}};
    for (const auto& [option, command] : options) {
        if (m_parser.isSet(*option)) {
            m_command = command;
            ++commands;
        }
    }
    if (commands > 1) {
        printLine(stderr, QStringLiteral("only one of --check, --status, --set-login, --set-gateway, --send-test, "
                                         "--create-config-db, --log, --error-log and --report may be given"));
        return false;
    }
    QStringList folders = m_dailyFiles->folderArguments();
    // MOBILE is the option's own value, TEXT the first plain argument. "--send-test 123 Hello dir"
    // gives testMobile() "123", m_testText "Hello" and leaves "dir" as the folder. The text has to
    // be taken out before the folders are counted, or it would pass for one.
    if (m_command == Command::SendTest) {
        if (folders.isEmpty() || folders.constFirst().isEmpty() || testMobile().isEmpty()) {
            printLine(stderr,
                      QStringLiteral("--send-test needs a mobile number and a text: --send-test MOBILE TEXT [folder]"));
            return false;
        }
        m_testText = folders.takeFirst();
    }
    // Put into the same list as the plain argument, so giving the folder both ways makes two
    // entries and is refused below, even when they are equal.
    if (m_parser.isSet(m_appDir))
        folders.prepend(m_parser.value(m_appDir));
    if (folders.size() > 1) {
        printLine(stderr, QStringLiteral("only one folder may be given"));
        return false;
    }
    // A relative folder is resolved against the current directory of this moment; a later change
    // of directory does not move it.
    if (!folders.isEmpty())
        m_folder = QFileInfo(folders.constFirst()).absoluteFilePath();
    return true;
}

// showHelp() and showVersion() end the process, so a return means that neither was asked for; help
// wins when both are. read() must have run before, as isSet() looks at parsed arguments.
void ServiceOptions::answerHelpOrVersion()
{
    if (m_parser.isSet(QStringLiteral("help")))
        m_parser.showHelp(0);
    if (m_parser.isSet(QStringLiteral("version")))
        m_parser.showVersion();
}

// Empty when the option was not given, the last value when it was given more than once.
QString ServiceOptions::testMobile() const
{
    return m_parser.value(m_sendTest);
}

} // namespace muhe
