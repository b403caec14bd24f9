#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace muhe::bench {

// CPU time of a process so far, in seconds; 0 when it has ended.
struct CpuTimes {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    CpuTimes operator-(const CpuTimes& before) const { return {user - before.user, system - before.system}; }
    CpuTimes& operator+=(const CpuTimes& more)
    {
        user += more.user;
        system += more.system;
        return *this;
    }
};
CpuTimes processCpuTimes(qint64 pid);

// Where the programs of a measurement are.
struct Programs {
    QString service;     // muhe-sms-service
    QString fastService; // muhe-sms-service-fast
    QString erp;         // erp-standin
    QString gateway;     // gateway-standin
    QStringList wrapper; // a command the service program runs under (valgrind ...), or none
};

// A service program running on an application folder. Its journal rows come on standard output;
// the CPU time is that of the process alone.
class ServiceRun {
public:
    // `clockScale` 0 runs the service program itself, else the fast one with that scale.
    ServiceRun(const Programs& programs, const QString& appDir, const QString& runtimeDir, int clockScale);
    ~ServiceRun();
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // Reads standard output until `rows` journal rows containing `text` have arrived, or `timeoutMs`.
    bool waitForRows(const QString& text, int rows, int timeoutMs);
    int rowsContaining(const QString& text) const;
    // The numbers (号码) of the successful sends so far.
    QStringList sentNumbers() const;
    // When each successful send's row was read from standard output, in ms of `clock`.
    const QList<qint64>& sentAtMs() const { return m_sentAtMs; }
    void setClock(const QElapsedTimer* clock) { m_clock = clock; }
    // CPU time of all threads now running, from /proc/PID/task/*/schedstat, in seconds.
    double threadCpuSeconds() const;
    // utime + stime of the whole process (ended threads included), in seconds.
    double processCpuSeconds() const;
    CpuTimes processCpuTimes() const;
    QString status(const char* field) const; // a line of /proc/PID/status, e.g. "VmHWM:"
    QString smapsRollup() const;
    // The largest mappings by resident size, summed per file (anonymous ones as "[anon]").
    QString largestMappings(int count) const;
    void terminate(); // SIGTERM and wait
    void kill();      // SIGKILL and wait

private:
    void readOutput();

    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    const QElapsedTimer* m_clock = nullptr;
    QList<qint64> m_sentAtMs;
};

// How far away the stand-ins are: each answer of the gateway, and each of the ERP, this much later.
struct StandinLatency {
    int gatewayMs = 0;
    int erpMs = 0;
};

// The ERP and gateway stand-in programs with account sets "A1".."An" (the odd ones' oa_mysms
// declares @loginflag) and application folders pointing at them, in a temporary folder. Stops
// whatever it started.
class BenchRig {
public:
    BenchRig(const Programs& programs, int accountSets, StandinLatency latency = {});
    ~BenchRig();
    BenchRig(const BenchRig&) = delete;
    BenchRig& operator=(const BenchRig&) = delete;

    // `messages` queue rows spread over the account sets in turn, with distinct numbers.
    void enqueue(int messages);
    // A prepared application folder (srvdbcfg.db with both logins, config.ini with MoreSoft=1 and
    // `extraIni`, whole sections).
    QString appFolder(const QString& name, const QString& extraIni = QString());
    QString runtimeFolder() const { return m_work.filePath(QStringLiteral("runtime")); }
    // Queue rows still pending (billstate 0) over all account sets.
    int pendingRows() const;
    // oa_mysms calls per queue row, over all account sets: rows written back more than once.
    int rowsWrittenBackTwice() const;

    const Programs& programs() const { return m_programs; }
    qint64 erpPid() const { return m_erp.processId(); }
    qint64 gatewayPid() const { return m_gateway.processId(); }

private:
    QString databaseFile(const QString& name) const;
    // The rig's own connection to the SQLite file of account set `i` (0-based), open while it lives.
    QSqlDatabase accountConnection(int i) const;

    Programs m_programs;
    int m_accountSets;
    QTemporaryDir m_work;
    QProcess m_erp;
    QProcess m_gateway;
    quint16 m_erpPort = 0;
    quint16 m_gatewayPort = 0;
    int m_enqueued = 0;
    QStringList m_accountConnections;
};

} // namespace muhe::bench
