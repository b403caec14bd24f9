#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace muhe {

class AppContext;
class Clock;

// What the service tells systemd when it runs as a unit of Type=notify (sd_notify): READY=1 once
// it has started (after the worker's start row), RELOADING=1 and READY=1 around a reload, STATUS=
// with the two status panels (and what cannot be reached) whenever they change, at most every 5 s, WATCHDOG=1 every
// half of the watchdog time-out while the queue worker keeps coming round within its bounds (WorkerAlive), and
// STOPPING=1 at the stop. Once the worker is past its bounds the pings stop, and one WATCHDOG=trigger has systemd
// restart the service at once; a line in the error log and on standard error says why.
//
// Ticks on the event loop of the thread that made it, about every second; times are the worker's
// clock. Without NOTIFY_SOCKET in the environment it does nothing at all.
class ServiceManagerNotifier {
public:
    // Sends one message (assignments separated by line feeds); false when it could not.
    using Send = std::function<bool(const QByteArray& message)>;

    static constexpr std::chrono::milliseconds kStatusSpacing{5000};

    // Talks to the socket in NOTIFY_SOCKET, with the watchdog of WATCHDOG_USEC when set.
    ServiceManagerNotifier(const AppContext& context, const Clock& clock);
    // Hands every message to `send` (none when empty); `watchdogTimeout` 0 means no watchdog. Does
    // not tick by itself: the caller calls tick().
    ServiceManagerNotifier(const AppContext& context, const Clock& clock, std::chrono::milliseconds watchdogTimeout,
                           Send send);
    ~ServiceManagerNotifier();
    ServiceManagerNotifier(const ServiceManagerNotifier&) = delete;
    ServiceManagerNotifier& operator=(const ServiceManagerNotifier&) = delete;

    // The start switch has finished; any thread.
    void startFinished() { m_startFinished = true; }
    // A reload (SIGHUP) has begun: RELOADING=1, and READY=1 again once the new start has
    // finished as the first did. The watchdog goes on meanwhile.
    void reloading();
    // For a process that has no notifier (its start failed): one message to NOTIFY_SOCKET, when
    // set.
    static void tell(const QByteArray& message);
    // The stop has begun: STOPPING=1, and nothing more after it.
    void stopping();
    void tick();

private:
    bool readyToReport() const;
    void watch(std::int64_t nowMs);
    void reportStuck();
    void send(const QByteArray& message);

    const AppContext& m_context;
    const Clock& m_clock;
    Send m_send;
    std::int64_t m_pingIntervalMs = 0; // 0: no watchdog
    std::unique_ptr<QTimer> m_timer;

    std::atomic<bool> m_startFinished{false};
    bool m_ready = false;
    bool m_reloading = false;
    bool m_stopping = false;
    bool m_stuckReported = false;
    bool m_sendFailureReported = false;
    std::optional<std::int64_t> m_lastPingMs;
    std::int64_t m_lastStatusMs = 0;
    QString m_lastStatus;
};

} // namespace muhe
