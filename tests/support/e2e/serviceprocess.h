#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace muhe::test {

// A service program running as a process of its own on a prepared application folder, with a
// private runtime folder for its single-instance lock and a temporary folder of its own (TMPDIR,
// temporaryFolder()) for what it keeps there. Killed when it is still running at the end.
class ServiceProcess {
public:
    // With `stdoutFd`, standard output goes to that descriptor instead of to `output`. The process
    // gets `environment` on top of the test's own, but never the test's notification socket.
    ServiceProcess(const QString& program, const QStringList& arguments, const QString& runtimeDir, int stdoutFd = -1,
                   const QProcessEnvironment& environment = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Reads standard output until a line contains `text`; false after 30 s.
    bool waitForOutput(const QString& text);
    // Waits (up to 30 s) for the end; the exit code, -1 for a crash or a kill.
    int finish();
    // Reads what standard output and standard error have brought so far.
    void readAvailable();

    // <runtimeDir>/tmp, the process's TMPDIR.
    static QString temporaryFolder(const QString& runtimeDir);
    // The FreeTDS folders (muhe-sms-freetds-*) in it.
    static QStringList freetdsFolders(const QString& runtimeDir);

    QProcess process;
    QString output;
    QString errors; // standard error, as far as read by readAvailable()
};

} // namespace muhe::test
