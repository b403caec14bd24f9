#pragma once

#include "tools/sntpclient.h"

#include <QString>
#include <QStringView>

#include <chrono>

namespace muhe {

class ClockSetter;

inline constexpr QStringView kClockRefreshingText = u"正在刷新，请稍候......";

struct ClockRefreshResult {
    bool ok = false;
    QString text;    // the notice: "刷新成功！" or "刷新失败！"
    QString problem; // why it failed, for a log
};

// The clock refresh: asks the time server (AppContext::TimeServer) over SNTP and sets the clock
// through `setter`. Blocks for at most the receive time-out; run it on a thread of its own.
class ClockRefresh {
public:
    ClockRefresh(QString timeServer, ClockSetter& setter);

    ClockRefreshResult run() const;

    // For tests; the default is kTimeServerTimeout.
    void setReceiveTimeout(std::chrono::milliseconds timeout) { m_receiveTimeout = timeout; }

private:
    QString m_timeServer;
    ClockSetter& m_setter;
    std::chrono::milliseconds m_receiveTimeout = kTimeServerTimeout;
};

} // namespace muhe
