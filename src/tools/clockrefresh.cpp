/*
 * Runs one clock synchronisation and turns its outcome, a standard exception included, into a
 * notice and a log text.
 */
#include "tools/clockrefresh.h"

#include "tools/sntpclient.h"

namespace muhe {

ClockRefresh::ClockRefresh(QString timeServer, ClockSetter& setter)
    : m_timeServer(std::move(timeServer))
    , m_setter(setter)
{}

ClockRefreshResult ClockRefresh::run() const
{
    ClockRefreshResult result;
    // Failure is preset, so a false return and an exception both leave this notice standing.
    result.text = QStringLiteral("刷新失败！");
    try {
        if (SntpClient(m_timeServer, m_receiveTimeout).synchronise(m_setter, &result.problem)) {
            result.ok = true;
            result.text = QStringLiteral("刷新成功！");
        }
    } catch (const std::exception& error) {
        result.problem = QString::fromUtf8(error.what());
    }
    return result;
}

} // namespace muhe
