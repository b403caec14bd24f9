#pragma once

#include "ui/widgetjob.h"

#include <QString>

#include <chrono>
#include <memory>

class QWidget;

namespace muhe {

class AppContext;
class ClockSetter;

// 刷新电脑时间: asks the time server on a thread of its own while the wait overlay covers the
// host, then tells the outcome in a notice. A failure's reason goes to the error log. The thread
// holds copies of what it needs, so nobody waits for it: a refresh still under way when the
// command goes ends by itself (within the time-out) and shows nothing.
class ClockRefreshCommand {
public:
    // `setter` may be null: then the clock is never set.
    ClockRefreshCommand(const AppContext& context, QWidget& host, std::shared_ptr<ClockSetter> setter,
                        std::chrono::milliseconds timeout);
    ClockRefreshCommand(const ClockRefreshCommand&) = delete;
    ClockRefreshCommand& operator=(const ClockRefreshCommand&) = delete;

    // Main thread; does nothing while a refresh runs.
    void start();

private:
    const AppContext& m_context;
    std::shared_ptr<ClockSetter> m_setter;
    std::chrono::milliseconds m_timeout;
    WidgetJob m_job;
};

} // namespace muhe
