// The dispatch service's cost, measured on the service program as a process of its own against
// the ERP and gateway stand-in programs:
//  idle       the headless service with two account sets and empty queues: CPU time of its threads
//             (/proc/PID/task/*/schedstat) over 120 s, peak memory, what the memory is;
//  message    CPU time of the service process per message over 300 messages, its idle rate over
//             the same time subtracted; the service on a clock 20 times faster, so that the pacing
//             of one polling step every two seconds costs no waiting;
//  profile    the per-message run under callgrind, counting the sends only (--profile-out);
//  instances  200 messages over four account sets, one instance, then two instances against the
//             same ERP: time to empty the queues, messages per instance, duplicates.
//  burst      2,000 messages over four account sets with [Dispatch] RowsPerVisit=1000, the service
//             on its real clock: messages per second, CPU time per message of the service and of
//             each stand-in; one instance, then two sharing the queues; with the stand-ins on
//             loopback, then with a gateway 30 ms and an ERP 1 ms away, then 100 ms and 1 ms
//             (--gateway-latency-ms and --erp-latency-ms measure one pair instead).
// Every figure is taken --runs times.

#include "benchrig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace muhe::bench;

namespace {

// Both texts are looked for in the rows the service prints to standard output. The second one is
// also written out in benchrig.cpp, where it marks the lines that carry a sent number and a send
// time, so a change here has to be made there too.
const auto kStarted = QStringLiteral("启动服务！");
const auto kSent = QStringLiteral("状态：成功");
constexpr int kStartTimeoutMs = 60000;

void print(const QString& text)
{
    // Flushing after every piece keeps finished figures visible when stdout is a file or a pipe,
    // and keeps them if a later qFatal ends the program.
    std::fputs(qPrintable(text), stdout);
    std::fflush(stdout);
}

// Each run gets a fresh rig and a fresh service, so no run inherits queues or memory from the one
// before. CPU time is the difference of two readings around a sleep, which leaves the start-up
// cost out.
void idle(const Programs& programs, int seconds, int runs)
{
    print(QStringLiteral("idle: the service with 2 account sets and empty queues, %1 s per run\n").arg(seconds));
    for (int run = 0; run < runs; ++run) {
        BenchRig rig(programs, 2);
        // A clock scale of 0 selects the ordinary service program; a positive value selects the
        // fast one.
        ServiceRun service(programs, rig.appFolder(QStringLiteral("app")), rig.runtimeFolder(), 0);
        if (!service.waitForRows(kStarted, 1, kStartTimeoutMs))
            qFatal("the service did not start");
        QThread::sleep(5); // past the start-up work
        // Two sources are read because they differ in kind. The thread sum counts nanoseconds but
        // covers just the threads alive at the reading, while the process figure moves in whole
        // clock ticks and keeps the time of threads that have ended.
        const double threadsBefore = service.threadCpuSeconds();
        const double processBefore = service.processCpuSeconds();
        QThread::sleep(static_cast<unsigned long>(seconds));
        const double threads = service.threadCpuSeconds() - threadsBefore;
        const double process = service.processCpuSeconds() - processBefore;
        // As an example, 0.036 s of thread time over 120 s prints as 36.0 ms and 100 * 0.036 / 120
        // = 0.0300% of one core.
        print(QStringLiteral("  run %1: %2 ms of CPU = %3% of one core (utime+stime %4 ms); VmHWM %5, VmRSS %6\n")
                  .arg(run + 1)
                  .arg(threads * 1000, 0, 'f', 1)
                  .arg(100 * threads / seconds, 0, 'f', 4)
                  .arg(process * 1000, 0, 'f', 0)
                  .arg(service.status("VmHWM:"), service.status("VmRSS:")));
        // The memory breakdown is printed for the first run alone. Like the status fields above,
        // it comes from /proc and has to be read before terminate(), because the entries go away
        // with the process.
        if (run == 0) {
            print(QStringLiteral("  threads: %1\n  smaps_rollup:\n").arg(service.status("Threads:")));
            // mid(1, 12) drops the first line of smaps_rollup, which is the address range, and
            // keeps the twelve lines after it.
            for (const QString& line : service.smapsRollup().split(QLatin1Char('\n')).mid(1, 12))
                print(QStringLiteral("    ") + line + QLatin1Char('\n'));
            print(QStringLiteral("  largest mappings:\n") + service.largestMappings(24));
        }
        service.terminate();
    }
}

// The service's idle rate is measured first, then the cost of the whole batch; the idle share of
// the sending time is taken off, so that polling is not charged to the messages.
void perMessage(const Programs& programs, int messages, int clockScale, int runs)
{
    print(QStringLiteral("message: %1 messages over 2 account sets, the service's clock %2 times faster\n")
              .arg(messages)
              .arg(clockScale));
    for (int run = 0; run < runs; ++run) {
        BenchRig rig(programs, 2);
        ServiceRun service(programs, rig.appFolder(QStringLiteral("app")), rig.runtimeFolder(), clockScale);
        if (!service.waitForRows(kStarted, 1, kStartTimeoutMs))
            qFatal("the service did not start");
        QThread::sleep(3);
        QElapsedTimer idleTime;
        // The rate is divided by the time that really passed, not by the nominal 20 s, since a
        // sleep may last longer than asked.
        idleTime.start();
        double cpu = service.threadCpuSeconds();
        QThread::sleep(20);
        const double idleRate = (service.threadCpuSeconds() - cpu) / (double(idleTime.nsecsElapsed()) / 1e9);

        QElapsedTimer sendTime;
        sendTime.start();
        // The CPU reading comes before enqueue(), so the work of finding the new rows is part of
        // the cost per message.
        cpu = service.threadCpuSeconds();
        rig.enqueue(messages);
        // The wait counts success rows and nothing else. A message that is not reported as sent
        // therefore leads to the ten-minute timeout and ends the program, rather than giving a
        // figure over fewer messages.
        if (!service.waitForRows(kSent, messages, 600000))
            qFatal("not every message was sent");
        const double seconds = double(sendTime.nsecsElapsed()) / 1e9;
        const double used = service.threadCpuSeconds() - cpu;
        // With 3 s used in 30 s of sending, an idle rate of 0.01 and 300 messages, raw is 1000 * 3
        // / 300 = 10 ms and net is 1000 * (3 - 0.01 * 30) / 300 = 9 ms.
        print(QStringLiteral("  run %1: %2 ms of CPU per message net (%3 raw; idle %4% of a core on this clock), "
                             "%5 ms wall per message\n")
                  .arg(run + 1)
                  .arg(1000 * (used - idleRate * seconds) / messages, 0, 'f', 3)
                  .arg(1000 * used / messages, 0, 'f', 3)
                  .arg(100 * idleRate, 0, 'f', 3)
                  .arg(1000 * seconds / messages, 0, 'f', 1));
        service.terminate();
    }
}

// `rowsPerVisit` above 1 profiles bursts.
void profile(Programs programs, int messages, int clockScale, int rowsPerVisit, const QString& out)
{
    programs.wrapper = {QStringLiteral("valgrind"), QStringLiteral("--tool=callgrind"),
                        QStringLiteral("--callgrind-out-file=") + out};
    BenchRig rig(programs, 2);
    const QString ini = QStringLiteral("[Dispatch]\r\nRowsPerVisit=%1\r\n").arg(rowsPerVisit);
    ServiceRun service(programs, rig.appFolder(QStringLiteral("app"), ini), rig.runtimeFolder(), clockScale);
    // Start-up gets ten times the usual limit, 600 s, because the service runs far slower under
    // callgrind.
    if (!service.waitForRows(kStarted, 1, 10 * kStartTimeoutMs))
        qFatal("the service did not start");
    QThread::sleep(10);
    const QString pid = QString::number(service.pid());
    // -z sets the counters to zero. It has to come after the start-up wait and before enqueue(),
    // otherwise start-up work would be counted with the sends.
    QProcess::execute(QStringLiteral("callgrind_control"), {QStringLiteral("-z"), pid});
    rig.enqueue(messages);
    if (!service.waitForRows(kSent, messages, 1800000))
        qFatal("not every message was sent");
    // The dump is asked for while the service still runs, so that shutdown work stays out of it.
    // It is the first dump of the process, which is why the file named below ends in .1.
    QProcess::execute(QStringLiteral("callgrind_control"), {QStringLiteral("-d"), pid});
    service.terminate();
    print(QStringLiteral("profile of %1 messages: %2.1 (callgrind_annotate --inclusive=yes)\n").arg(messages).arg(out));
}

// What the instances of a run did, counted once they have ended.
struct Tally {
    // One entry per service, in the order in which the services were created.
    QList<int> sentPerInstance;
    // Counts the surplus sends: a number sent three times adds 2.
    int duplicates = 0;
    // Counts distinct rows, however often each was written back beyond once.
    int writtenBackTwice = 0;
    // Rows still waiting in the queues of all account sets once the services have ended.
    int pending = 0;

    QString text() const
    {
        QStringList sent;
        for (const int n : sentPerInstance)
            sent << QString::number(n);
        return QStringLiteral("sent %1; duplicates %2; rows written back twice %3; left pending %4")
            .arg(sent.join(QStringLiteral(" + ")))
            .arg(duplicates)
            .arg(writtenBackTwice)
            .arg(pending);
    }
};

// Ends the services and counts what they sent, a moment after the last send: its write-back may
// have raced the last look.
Tally endAndTally(std::vector<std::unique_ptr<ServiceRun>>& services, const BenchRig& rig)
{
    QThread::msleep(500);
    Tally tally;
    QStringList all;
    for (auto& service : services) {
        // terminate() comes before sentNumbers() because it also reads the output left in the
        // pipe; asked earlier, the list could lack the last sends.
        service->terminate();
        const QStringList sent = service->sentNumbers();
        tally.sentPerInstance.append(int(sent.size()));
        all += sent;
    }
    // enqueue() gives every message of a rig its own mobile number, so a repeated number means a
    // repeated send. With 201 sent rows and 200 different numbers the result is 1. The lists of
    // all instances are joined first, so a message sent once by each of two instances is found as
    // well.
    tally.duplicates = int(all.size() - QSet<QString>(all.begin(), all.end()).size());
    // These two counts are read from the ERP databases after every service has ended, so no
    // instance can change them in between.
    tally.writtenBackTwice = rig.rowsWrittenBackTwice();
    tally.pending = rig.pendingRows();
    return tally;
}

struct InstancesOutcome {
    // Time until the queues were seen empty, in real seconds rather than seconds of the service's
    // clock.
    double seconds = 0;
    Tally tally;
};

InstancesOutcome runInstances(const Programs& programs, int instances, int messages, int clockScale)
{
    BenchRig rig(programs, 4);
    // The queues are filled before any service starts, so the measured time includes the services'
    // start-up, unlike in runBurst().
    rig.enqueue(messages);
    std::vector<std::unique_ptr<ServiceRun>> services;
    for (int i = 0; i < instances; ++i)
        services.push_back(std::make_unique<ServiceRun>(programs, rig.appFolder(QStringLiteral("app%1").arg(i + 1)),
                                                        rig.runtimeFolder(), clockScale));
    QElapsedTimer timer;
    timer.start();
    InstancesOutcome outcome;
    // Progress is read from the ERP's tables every 100 ms, not from the services' output. Reaching
    // the ten-minute limit does not end the program: the rows not yet handled then show up as left
    // pending in the tally.
    while (rig.pendingRows() > 0 && timer.elapsed() < 600000)
        QThread::msleep(100);
    // Taken before endAndTally(), whose pause and shutdown would otherwise be added to the result.
    outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
    outcome.tally = endAndTally(services, rig);
    return outcome;
}

void instances(const Programs& programs, int messages, int clockScale, int runs)
{
    print(QStringLiteral("instances: %1 messages over 4 account sets, the services' clock %2 times faster "
                         "(time from the start of the programs)\n")
              .arg(messages)
              .arg(clockScale));
    for (int run = 0; run < runs; ++run) {
        for (const int count : {1, 2}) {
            const InstancesOutcome o = runInstances(programs, count, messages, clockScale);
            // The second time converts to the services' clock: 10 s at a scale of 20 prints as 200
            // s.
            print(QStringLiteral("  run %1, %2 instance(s): %3 s (%4 s on the services' clock); %5\n")
                      .arg(run + 1)
                      .arg(count)
                      .arg(o.seconds, 0, 'f', 1)
                      .arg(o.seconds * clockScale, 0, 'f', 0)
                      .arg(o.tally.text()));
        }
    }
}

struct BurstOutcome {
    double seconds = 0;        // from the enqueue to the last send's row
    double sendingSeconds = 0; // from the first send's row to the last
    CpuTimes serviceCpu;       // all instances together
    CpuTimes erpCpu;
    CpuTimes gatewayCpu;
    Tally tally;
};

// The pace of a burst: [Dispatch] RowsPerVisit, and InFlight unless 0 (the service's default).
struct BurstPace {
    int rowsPerVisit = 1000;
    int inFlight = 0;
    QString ini() const
    {
        // The text starts with its own section header because appFolder() appends it after the
        // sections it writes itself.
        QString text = QStringLiteral("[Dispatch]\r\nRowsPerVisit=%1\r\n").arg(rowsPerVisit);
        // With 0 the key is left out altogether, so the service's own default applies instead of a
        // literal 0.
        if (inFlight > 0)
            text += QStringLiteral("InFlight=%1\r\n").arg(inFlight);
        return text;
    }
};

BurstOutcome runBurst(const Programs& programs, int instances, int messages, BurstPace pace, StandinLatency latency)
{
    BenchRig rig(programs, 4, latency);
    const QString ini = pace.ini();
    // The services keep a pointer to this timer, so it is declared before them and outlives them.
    // It is handed over before it is started, which works because it is read when a success row
    // arrives, and the queues stay empty until after start().
    QElapsedTimer clock;
    std::vector<std::unique_ptr<ServiceRun>> services;
    for (int i = 0; i < instances; ++i) {
        services.push_back(std::make_unique<ServiceRun>(
            programs, rig.appFolder(QStringLiteral("app%1").arg(i + 1), ini), rig.runtimeFolder(), 0));
        services.back()->setClock(&clock);
    }
    // The waiting is a loop of its own, so that the instances start side by side and none gets
    // work before all are ready.
    for (auto& service : services) {
        if (!service->waitForRows(kStarted, 1, kStartTimeoutMs))
            qFatal("the service did not start");
    }
    QThread::sleep(3); // past the start-up work

    // Adds up the instances at the moment of the call, so the same lambda serves the reading
    // before and the one after.
    const auto serviceCpu = [&] {
        CpuTimes times;
        for (const auto& service : services)
            times += service->processCpuTimes();
        return times;
    };
    const CpuTimes serviceBefore = serviceCpu();
    const CpuTimes erpBefore = processCpuTimes(rig.erpPid());
    const CpuTimes gatewayBefore = processCpuTimes(rig.gatewayPid());
    // The clock starts before the insert, so the time taken to fill the queues belongs to the
    // total but not to sendingSeconds.
    clock.start();
    rig.enqueue(messages);
    int sent = 0;
    while (sent < messages && clock.elapsed() < 600000) {
        // rowsContaining() returns a total since the service's start, so the sum is built anew on
        // each pass.
        sent = 0;
        for (auto& service : services) {
            // Asks each service for the full count but waits at most about 20 ms. With two
            // instances sharing the queues neither is likely to reach it, so the call mainly
            // collects output in turn; with one instance it returns as soon as the last row is in.
            service->waitForRows(kSent, messages, 20);
            sent += service->rowsContaining(kSent);
        }
    }
    if (sent < messages)
        qFatal("not every message was sent");

    BurstOutcome outcome;
    outcome.seconds = double(clock.elapsed()) / 1000;
    // The second CPU readings have to precede endAndTally(): afterwards the services' /proc
    // entries are gone, and shutdown would have been counted.
    outcome.serviceCpu = serviceCpu() - serviceBefore;
    outcome.erpCpu = processCpuTimes(rig.erpPid()) - erpBefore;
    outcome.gatewayCpu = processCpuTimes(rig.gatewayPid()) - gatewayBefore;
    // The starting values are replaced by the first real time. An instance that sent nothing is
    // skipped, since first() and last() need a list that is not empty.
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = 0;
    for (const auto& service : services) {
        if (!service->sentAtMs().isEmpty()) {
            // Each list grows in the order the rows were read, so its ends are that instance's
            // earliest and latest times. These are times of reading by the bench, not of writing
            // by the service.
            first = std::min(first, service->sentAtMs().first());
            last = std::max(last, service->sentAtMs().last());
        }
    }
    outcome.sendingSeconds = double(last - first) / 1000;
    outcome.tally = endAndTally(services, rig);
    return outcome;
}

void burstRuns(const Programs& programs, int messages, BurstPace pace, int runs, StandinLatency latency)
{
    for (int run = 0; run < runs; ++run) {
        for (const int count : {1, 2}) {
            const BurstOutcome o = runBurst(programs, count, messages, pace, latency);
            // Spreads the CPU time of a whole burst over its messages: 4 s for 2,000 messages
            // prints as 2.000 ms.
            const auto perMessage = [messages](const CpuTimes& cpu) {
                return QStringLiteral("%1 ms (user %2, system %3)")
                    .arg(1000 * cpu.total() / messages, 0, 'f', 3)
                    .arg(1000 * cpu.user / messages, 0, 'f', 3)
                    .arg(1000 * cpu.system / messages, 0, 'f', 3);
            };
            // The second rate divides by the gaps between sends, one fewer than the messages:
            // 2,000 rows whose first and last lie 2 s apart give 1999 / 2, about 1,000 per second.
            print(QStringLiteral("  run %1, %2 instance(s): %3 messages/s from the enqueue (%4 s), %5 messages/s "
                                 "from the first send to the last\n    CPU per message: service %6, ERP stand-in "
                                 "%7, gateway stand-in %8\n    %9\n")
                      .arg(run + 1)
                      .arg(count)
                      .arg(messages / o.seconds, 0, 'f', 0)
                      .arg(o.seconds, 0, 'f', 2)
                      .arg((messages - 1) / o.sendingSeconds, 0, 'f', 0)
                      .arg(perMessage(o.serviceCpu), perMessage(o.erpCpu), perMessage(o.gatewayCpu), o.tally.text()));
        }
    }
}

void burst(const Programs& programs, int messages, BurstPace pace, int runs, const QList<StandinLatency>& latencies)
{
    print(QStringLiteral("burst: %1 messages over 4 account sets, RowsPerVisit=%2, InFlight=%3, the services on "
                         "their real clock\n")
              .arg(messages)
              .arg(pace.rowsPerVisit)
              .arg(pace.inFlight > 0 ? QString::number(pace.inFlight) : QStringLiteral("the default")));
    for (const StandinLatency& latency : latencies) {
        print(QStringLiteral(" gateway %1 ms away, ERP %2 ms away\n").arg(latency.gatewayMs).arg(latency.erpMs));
        burstRuns(programs, messages, pace, runs, latency);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Cost of the dispatch service, measured on its program."));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("idle, message, instances, burst (default: these four) or "
                                                 "profile."),
                                  QStringLiteral("what"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs of each figure."), QStringLiteral("n"),
                                  QStringLiteral("3"));
    const QCommandLineOption idleSeconds(QStringLiteral("idle-seconds"), QStringLiteral("Idle measurement (s)."),
                                         QStringLiteral("s"), QStringLiteral("120"));
    const QCommandLineOption messages(QStringLiteral("messages"), QStringLiteral("Messages per run of 'message'."),
                                      QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption instanceMessages(QStringLiteral("instance-messages"),
                                              QStringLiteral("Messages per run of 'instances'."), QStringLiteral("n"),
                                              QStringLiteral("200"));
    const QCommandLineOption burstMessages(QStringLiteral("burst-messages"),
                                           QStringLiteral("Messages per run of 'burst'."), QStringLiteral("n"),
                                           QStringLiteral("2000"));
    // The default of 1000 is meant for 'burst'. For 'profile' main() asks isSet() instead of
    // relying on the value, since a defaulted 1000 and a given 1000 look the same.
    const QCommandLineOption rowsPerVisit(QStringLiteral("rows-per-visit"),
                                          QStringLiteral("[Dispatch] RowsPerVisit for 'burst' (and 'profile', where "
                                                         "it is 1 unless given)."),
                                          QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption clockScale(QStringLiteral("clock-scale"),
                                        QStringLiteral("How much faster the service's clock runs for 'message' and "
                                                       "'instances'."),
                                        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption binDir(QStringLiteral("bin-dir"),
                                    QStringLiteral("Take the four programs from this folder (another build)."),
                                    QStringLiteral("dir"));
    const QCommandLineOption profileOut(QStringLiteral("profile-out"),
                                        QStringLiteral("With --only profile: callgrind's output file."),
                                        QStringLiteral("file"), QStringLiteral("callgrind.dispatch"));
    const QCommandLineOption gatewayLatency(
        QStringLiteral("gateway-latency-ms"),
        QStringLiteral("For 'burst': the gateway stand-in answers this much later (with --erp-latency-ms, the one pair "
                       "measured)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption erpLatency(QStringLiteral("erp-latency-ms"),
                                        QStringLiteral("For 'burst': the ERP stand-in answers each statement this much "
                                                       "later."),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption inFlight(QStringLiteral("in-flight"),
                                      QStringLiteral("[Dispatch] InFlight for 'burst' (default: the service's own)."),
                                      QStringLiteral("w"), QStringLiteral("0"));
    parser.addOptions({only, runs, idleSeconds, messages, instanceMessages, burstMessages, rowsPerVisit, clockScale,
                       binDir, profileOut, gatewayLatency, erpLatency, inFlight});
    parser.addHelpOption();
    // process() ends the program itself for --help and for an unknown option, so nothing is
    // started in those cases.
    parser.process(app);

    // The paths are fixed at build time and filled in by position, as are those for --bin-dir
    // below; the order has to follow the members of Programs. The empty last entry means no
    // wrapper.
    Programs programs{QStringLiteral(MUHE_SERVICE_PROGRAM),
                      QStringLiteral(MUHE_FAST_SERVICE_PROGRAM),
                      QStringLiteral(ERP_STANDIN_PROGRAM),
                      QStringLiteral(GATEWAY_STANDIN_PROGRAM),
                      {}};
    if (parser.isSet(binDir)) {
        const QString dir = parser.value(binDir) + QLatin1Char('/');
        programs = {dir + QStringLiteral("muhe-sms-service"),
                    dir + QStringLiteral("muhe-sms-service-fast"),
                    dir + QStringLiteral("erp-standin"),
                    dir + QStringLiteral("gateway-standin"),
                    {}};
    }
    const QString what = parser.value(only);
    // toInt() gives 0 for text that is not a number, and with 0 runs a measurement prints its
    // heading and no figures.
    const int n = parser.value(runs).toInt();
    const int scale = parser.value(clockScale).toInt();
    // Without --only the four measurements run one after the other; 'profile' has to be asked for
    // by name.
    if (what.isEmpty() || what == QLatin1String("idle"))
        idle(programs, parser.value(idleSeconds).toInt(), n);
    if (what.isEmpty() || what == QLatin1String("message"))
        perMessage(programs, parser.value(messages).toInt(), scale, n);
    if (what == QLatin1String("profile"))
        profile(programs, parser.value(messages).toInt(), scale,
                parser.isSet(rowsPerVisit) ? parser.value(rowsPerVisit).toInt() : 1, parser.value(profileOut));
    if (what.isEmpty() || what == QLatin1String("instances"))
        instances(programs, parser.value(instanceMessages).toInt(), scale, n);
    if (what.isEmpty() || what == QLatin1String("burst")) {
        // Each pair is the gateway's delay, then the ERP's, in milliseconds.
        QList<StandinLatency> latencies{{0, 0}, {30, 1}, {100, 1}};
        // Either option replaces the whole list with one pair, and the one not given counts as 0:
        // --gateway-latency-ms 30 alone measures a gateway 30 ms away and an ERP on plain
        // loopback.
        if (parser.isSet(gatewayLatency) || parser.isSet(erpLatency))
            latencies = {{parser.value(gatewayLatency).toInt(), parser.value(erpLatency).toInt()}};
        burst(programs, parser.value(burstMessages).toInt(),
              BurstPace{parser.value(rowsPerVisit).toInt(), parser.value(inFlight).toInt()}, n, latencies);
    }
    return 0;
}
