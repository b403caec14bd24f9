/*
 * Runs a service program as a child process with an adjusted environment and gathers what it
 * prints. The constructor starts it without waiting; waitForOutput() then follows standard output,
 * and finish() waits for the end and collects the rest. Text piles up in output and errors and is
 * not cleared here.
 */
#include "serviceprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>

#include <unistd.h>

namespace muhe::test {

ServiceProcess::ServiceProcess(const QString& program, const QStringList& arguments, const QString& runtimeDir,
                               int stdoutFd, const QProcessEnvironment& environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tests run by systemd would otherwise have the service talk to systemd about itself.
    for (const auto name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    // mkpath also creates runtimeDir when it is missing, so both folders exist before the program
    // starts.
    QDir().mkpath(temporaryFolder(runtimeDir));
    env.insert(QStringLiteral("TMPDIR"), temporaryFolder(runtimeDir));
    // Inserted last, so the caller's values win over everything set above.
    env.insert(environment);
    process.setProcessEnvironment(env);
    // The modifier runs in the child after QProcess has set up its own channels and before the
    // program is executed, so this dup2 has the last word on standard output.
    if (stdoutFd >= 0)
        process.setChildProcessModifier([stdoutFd] { ::dup2(stdoutFd, STDOUT_FILENO); });
    process.start(program, arguments);
}

ServiceProcess::~ServiceProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

bool ServiceProcess::waitForOutput(const QString& text)
{
    const QDeadlineTimer deadline(30000);
    // The search covers all output so far, so text that an earlier call has read matches at once.
    while (!output.contains(text)) {
        // A wait that brings nothing ends the loop only when the process is gone or the time is
        // up.
        if (deadline.hasExpired() ||
            (!process.waitForReadyRead(int(deadline.remainingTime())) && process.state() == QProcess::NotRunning))
            return output.contains(text);
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

int ServiceProcess::finish()
{
    process.waitForFinished(30000);
    readAvailable();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString ServiceProcess::temporaryFolder(const QString& runtimeDir)
{
    return runtimeDir + QStringLiteral("/tmp");
}

QStringList ServiceProcess::freetdsFolders(const QString& runtimeDir)
{
    // QDir::System makes broken links and special files show up too. A folder that does not exist
    // gives an empty list.
    return QDir(temporaryFolder(runtimeDir))
        .entryList({QStringLiteral("muhe-sms-freetds-*")},
                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void ServiceProcess::readAvailable()
{
    output += QString::fromUtf8(process.readAllStandardOutput());
    errors += QString::fromUtf8(process.readAllStandardError());
}

} // namespace muhe::test
