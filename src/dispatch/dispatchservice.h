#pragma once

#include "app/ownedthread.h"
#include "data/erp/erpsendresultrecorder.h"
#include "data/erp/ledgeredsendresultrecorder.h"
#include "data/erp/writebackledger.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/sendpacer.h"
#include "dispatch/workergate.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace muhe {

class AppContext;
class Clock;
class ConnectionRegistry;
class ServiceUi;

// What the service button shows for the wish to run or not.
struct ServiceButtonState {
    QString caption;
    int imageIndex = 0;
};

// The SMS dispatch service: switched on and off by the user's wish, it rediscovers the account
// sets, loads the gateway settings, asks for the balance and runs the one queue worker; switched
// off it runs the stop handshake. It reaches the user only through ServiceUi.
//
// Threads: each switch runs on a controller thread of its own (switches run one after the
// other); the worker runs on its own thread. No exception leaves a thread: an unexpected one is
// written to the error log and ends the thread. shutDown() (or the destructor) stops the worker
// and waits a little for every thread; the owner shuts its main-thread hand-over down first, so
// that no thread still waits for the main thread, and closes the connection registry after.
class DispatchService {
public:
    // How long shutDown() waits for threads that are about to end, unless told otherwise.
    static constexpr std::chrono::milliseconds kShutdownGrace{2000};

    DispatchService(AppContext& context, ServiceUi& ui, ConnectionRegistry& registry, Clock& clock);
    // Shuts down with the default grace if that was not done.
    ~DispatchService();
    DispatchService(const DispatchService&) = delete;
    DispatchService& operator=(const DispatchService&) = delete;

    static ServiceButtonState buttonState(bool serviceOn);

    // The user's wish changed (main thread). Sets the service text at once and starts the slow
    // part on a controller thread; `finished` runs on that thread when the switch is done.
    void SwitchService(bool serviceOn, std::function<void()> finished = {});

    // The stop handshake: asks a running worker to stop and waits up to 15 whole seconds for
    // its acknowledgement. Returns whether the worker acknowledged (or none was running).
    bool StopWorker();

    // The longest a healthy worker takes between two renewals of WorkerAlive, from the ERP's time
    // limits and the gateway's.
    std::chrono::milliseconds workerPassBound() const;

    // Waits until every switch started so far has finished.
    void waitForSwitches();

    // Runs `job` on a thread of its own beside the switches (the balance query), which shutDown()
    // waits for and abandons as it does them. Does nothing once the service is shut down.
    void runJob(std::function<void()> job);

    // Ends the service for good: makes every worker stale and waits up to `grace` for all threads
    // of the service to end. A thread still running then (a worker held by a frozen database, a
    // switch waiting for it) is abandoned, never joined. Returns false when one was: the owner
    // must then end the process without destroying what it gave the service (the context, the
    // user interface, the registry), which the abandoned thread may still use when it wakes.
    bool shutDown(std::chrono::milliseconds grace = kShutdownGrace);
    bool isShutDown() const;
    // shutDown(); when a thread had to be abandoned, an error-log line and the end of the process
    // right here with `exitCode`, as nothing that thread may still use can be destroyed safely.
    void shutDownOrEndProcess(std::chrono::milliseconds grace, int exitCode);

    GatewayClient& gateway() { return m_gateway; }
    LedgeredSendResultRecorder& writeBack() { return m_recorder; }
    SendPacer& pacer() { return m_pacer; }

private:
    struct WorkerThread {
        std::uint64_t generation = 0;
        OwnedThread thread;
    };

    void ServiceStartStop(bool serviceOn);
    void runWorker(std::uint64_t generation);
    void guarded(const QString& tag, const std::function<void()>& body) const;
    void logUnexpected(const QString& tag, const QString& message) const;
    void startService();
    void stopService();
    void StartWorker();
    void joinStoppedWorkers();

    AppContext& m_context;
    ServiceUi& m_ui;
    ConnectionRegistry& m_registry;
    Clock& m_clock;
    WriteBackLedger m_ledger;
    ErpSendResultRecorder m_erpRecorder;
    LedgeredSendResultRecorder m_recorder;
    GatewayClient m_gateway;
    SendPacer m_pacer; // every send of the process, whichever worker makes it
    WorkerGate m_gate;

    std::mutex m_switchMutex; // one switch at a time
    mutable std::mutex m_threadsMutex;
    std::vector<OwnedThread> m_controllers;
    std::vector<WorkerThread> m_workers;
    bool m_shutDown = false;
    bool m_shutDownCleanly = true;
};

} // namespace muhe
