#include "ui/clockrefreshcommand.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "platform/clocksetter.h"
#include "tools/clockrefresh.h"
#include "ui/messagebox.h"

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
    , m_setter(setter ? std::move(setter) : std::make_shared<NoClockSetter>())
    , m_timeout(timeout)
    , m_job(&host)
{}

void ClockRefreshCommand::start()
{
    // The overlay keeps a second refresh from starting, unless its "X" has released the window.
    m_job.start<QWidget>(
        {.overlay = kClockRefreshingText.toString()},
        [setter = m_setter, timeServer = m_context.TimeServer, appDir = m_context.AppDir,
         timeout = m_timeout](const WidgetJob::Link&) {
            ClockRefresh refresh(timeServer, *setter);
            refresh.setReceiveTimeout(timeout);
            ClockRefreshResult result = refresh.run(); // catches what the exchange throws
            if (!result.ok)
                WriteErrorLog(appDir, -1, -1, kLogTag, result.problem);
            return result;
        },
        // Shown only while the command (its owner) is there.
        [](QWidget& host, const ClockRefreshResult& result) { MessageBox::information(&host, result.text); });
}

} // namespace muhe
