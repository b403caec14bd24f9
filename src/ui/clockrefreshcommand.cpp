#include "ui/clockrefreshcommand.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "app/mainthreadhandover.h"
#include "platform/clocksetter.h"
#include "tools/clockrefresh.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"

namespace muhe {

namespace {

const auto kLogTag = QStringLiteral("sntp_10004");

// Stands in when no clock may be set.
class NoClockSetter final : public ClockSetter {
public:
    bool adjustBy(std::chrono::nanoseconds, QString* problem) override
    {
        if (problem)
            *problem = QStringLiteral("no clock to set");
        return false;
    }
};

} // namespace

ClockRefreshCommand::ClockRefreshCommand(const AppContext& context, MainThreadHandOver& handOver, QWidget& host,
                                         std::shared_ptr<ClockSetter> setter, std::chrono::milliseconds timeout)
    : m_context(context)
    , m_handOver(handOver)
    , m_host(host)
    , m_setter(setter ? std::move(setter) : std::make_shared<NoClockSetter>())
    , m_timeout(timeout)
{}

ClockRefreshCommand::~ClockRefreshCommand()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ClockRefreshCommand::start()
{
    // The overlay keeps a second refresh from starting, unless its "X" has released the window.
    if (m_running)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_thread = std::thread([this] { refresh(); });
}

void ClockRefreshCommand::refresh()
{
    m_handOver.run([this] { WaitOverlay::showWaitLoading(&m_host, true, kClockRefreshingText.toString()); });
    ClockRefresh refresh(m_context.TimeServer, *m_setter);
    refresh.setReceiveTimeout(m_timeout);
    const ClockRefreshResult result = refresh.run(); // catches what the exchange throws
    if (!result.ok)
        WriteErrorLog(m_context.AppDir, -1, -1, kLogTag, result.problem);
    m_handOver.run([this] { WaitOverlay::showWaitLoading(&m_host, false); });
    m_handOver.run([this, &result] {
        m_running = false;
        MessageBox::information(&m_host, result.text);
    });
}

} // namespace muhe
