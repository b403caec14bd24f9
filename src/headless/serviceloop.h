#pragma once

#include "app/mainthreadhandover.h"
#include "dispatch/dispatchservice.h"
#include "headless/consoleui.h"
#include "headless/servicemanagernotifier.h"

#include <functional>

namespace muhe {

class AppContext;
class Clock;
class ConnectionRegistry;
class ServiceStatusKeeper;

// The service once its login is tested, on the main thread's event loop: switched on at once,
// and off again by SIGINT or SIGTERM, which run the stop handshake and end the loop (within
// about 16 s, whatever the ERP and the gateway do). SIGHUP switches it off and on again, as a
// person would flip the switch, with config.ini read afresh while nothing runs; the switch on
// reads the gateway account and the account sets again. A SIGHUP during a switch waits for it.
class ServiceLoop {
public:
    ServiceLoop(AppContext& context, ConnectionRegistry& registry, ServiceStatusKeeper& status, Clock& clock);
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    // Until the stop; the exit status. Then the threads are ended (or, when one is held by a
    // frozen ERP, the process right there).
    int run();

private:
    void startFinished();
    void reload();
    void stop();
    // Runs `step` on the main thread's event loop, later.
    static void onMain(std::function<void()> step);

    AppContext& m_context;
    ServiceStatusKeeper& m_status;
    ServiceManagerNotifier m_serviceManager;
    MainThreadHandOver m_handOver;
    ConsoleUi m_ui;
    DispatchService m_service;
    bool m_stopping = false;
    bool m_switching = true; // the first start, then each reload, until its start has finished
    bool m_reloadWaits = false;
};

} // namespace muhe
