#pragma once

#include "data/erpsendresultrecorder.h"
#include "data/ledgeredsendresultrecorder.h"
#include "data/writebackledger.h"
#include "dispatch/gatewayclient.h"
#include "dispatch/workergate.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
// other); the worker runs on its own thread. The destructor stops the worker and joins every
// thread; the owner shuts its main-thread hand-over down first, so that no thread still waits
// for the main thread, and closes the connection registry after.
class DispatchService {
public:
    DispatchService(AppContext& context, ServiceUi& ui, ConnectionRegistry& registry, Clock& clock);
    ~DispatchService();
    DispatchService(const DispatchService&) = delete;
    DispatchService& operator=(const DispatchService&) = delete;

    static ServiceButtonState buttonState(bool serviceOn);

    // The user's wish changed (main thread). Sets the service text at once and starts the slow
    // part on a controller thread; `finished` runs on that thread when the switch is done.
    void SwitchService(bool serviceOn, std::function<void()> finished = {});
    bool ServiceOn() const { return m_serviceOn; }

    // The stop handshake: asks a running worker to stop and waits up to 15 whole seconds for
    // its acknowledgement. Returns whether the worker acknowledged (or none was running).
    bool StopWorker();

    // Waits until every switch started so far has finished.
    void waitForSwitches();

    GatewayClient& gateway() { return m_gateway; }

private:
    struct WorkerThread {
        std::uint64_t generation = 0;
        std::thread thread;
    };
    struct ControllerThread {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };

    void ServiceStartStop(bool serviceOn);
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
    WorkerGate m_gate;
    std::atomic<bool> m_serviceOn{false};

    std::mutex m_switchMutex; // one switch at a time
    std::mutex m_threadsMutex;
    std::vector<ControllerThread> m_controllers;
    std::vector<WorkerThread> m_workers;
};

} // namespace muhe
