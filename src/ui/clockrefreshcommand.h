#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <thread>

class QWidget;

namespace muhe {

class AppContext;
class ClockSetter;
class MainThreadHandOver;

// 刷新电脑时间: asks the time server on a thread of its own while the wait overlay covers the
// host, then tells the outcome in a notice. A failure's reason goes to the error log.
class ClockRefreshCommand {
public:
    // `setter` may be null: then the clock is never set.
    ClockRefreshCommand(const AppContext& context, MainThreadHandOver& handOver, QWidget& host,
                        std::shared_ptr<ClockSetter> setter, std::chrono::milliseconds timeout);
    // Waits for a refresh under way (at most the time-out); shut the hand-over down first.
    ~ClockRefreshCommand();
    ClockRefreshCommand(const ClockRefreshCommand&) = delete;
    ClockRefreshCommand& operator=(const ClockRefreshCommand&) = delete;

    // Main thread; does nothing while a refresh runs.
    void start();

private:
    void refresh();

    const AppContext& m_context;
    MainThreadHandOver& m_handOver;
    QWidget& m_host;
    std::shared_ptr<ClockSetter> m_setter;
    std::chrono::milliseconds m_timeout;
    std::thread m_thread;
    bool m_running = false; // main thread only
};

} // namespace muhe
