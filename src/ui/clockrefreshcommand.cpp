#include "ui/clockrefreshcommand.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "app/ownedthread.h"
#include "platform/clocksetter.h"
#include "tools/clockrefresh.h"
#include "ui/messagebox.h"
#include "ui/waitoverlay.h"
#include "ui/widgethandover.h"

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

ClockRefreshCommand::ClockRefreshCommand(const AppContext& context, QWidget& host, std::shared_ptr<ClockSetter> setter,
                                         std::chrono::milliseconds timeout)
    : m_context(context)
    , m_handOver(std::make_shared<WidgetHandOver>(&host))
    , m_setter(setter ? std::move(setter) : std::make_shared<NoClockSetter>())
    , m_timeout(timeout)
{}

ClockRefreshCommand::~ClockRefreshCommand()
{
    m_handOver->cut();
}

void ClockRefreshCommand::start()
{
    // The overlay keeps a second refresh from starting, unless its "X" has released the window.
    if (m_running)
        return;
    m_running = true;
    m_thread = std::make_unique<OwnedThread>([this, handOver = m_handOver, setter = m_setter,
                                              timeServer = m_context.TimeServer, appDir = m_context.AppDir,
                                              timeout = m_timeout] {
        handOver->run(
            [](QWidget& host) { WaitOverlay::showWaitLoading(&host, true, kClockRefreshingText.toString()); });
        ClockRefresh refresh(timeServer, *setter);
        refresh.setReceiveTimeout(timeout);
        const ClockRefreshResult result = refresh.run(); // catches what the exchange throws
        if (!result.ok)
            WriteErrorLog(appDir, -1, -1, kLogTag, result.problem);
        handOver->run([](QWidget& host) { WaitOverlay::showWaitLoading(&host, false); });
        // Runs only while the command (its owner) is there: its end cuts the hand-over.
        handOver->run([this, &result](QWidget& host) {
            m_running = false;
            MessageBox::information(&host, result.text);
        });
    });
}

} // namespace muhe
