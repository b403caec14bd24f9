#include "ui/widgetjob.h"

#include "app/lingeringthreads.h"
#include "app/ownedthread.h"
#include "ui/waitoverlay.h"

#include <QScopeGuard>

#include <optional>

namespace muhe {

WidgetJob::WidgetJob(QWidget* widget, Runner runner)
    : m_runner(std::move(runner))
    , m_handOver(std::make_shared<WidgetHandOver>(widget))
{}

WidgetJob::~WidgetJob()
{
    // A job still under way finds the hand-over cut and ends alone; nobody waits for it.
    m_handOver->cut();
}

bool WidgetJob::begin(const Options& options, std::function<std::function<void(QWidget&)>(const Link&)> body)
{
    if (*m_running)
        return false;
    *m_running = true;
    auto run = [handOver = m_handOver, running = m_running, overlay = options.overlay,
                usesProgram = options.usesProgram, body = std::move(body)] {
        std::optional<LingeringThreads::Mark> lingering;
        if (usesProgram)
            lingering.emplace();
        // Whatever ends the job, the widget may start the next one; once its result is on its way
        // to the widget, the widget is told there, just before.
        bool handedOver = false;
        const auto free = qScopeGuard([&] {
            if (!handedOver)
                *running = false;
        });
        if (!overlay.isEmpty())
            handOver->run([&overlay](QWidget& widget) { WaitOverlay::showWaitLoading(&widget, true, overlay); });
        const std::function<void(QWidget&)> done = body(Link(handOver));
        if (!overlay.isEmpty())
            handOver->run([](QWidget& widget) { WaitOverlay::showWaitLoading(&widget, false); });
        if (!done)
            return;
        handedOver = true;
        handOver->run([&running, &done](QWidget& widget) {
            *running = false;
            done(widget);
        });
    };
    if (m_runner)
        m_runner(std::move(run));
    else
        m_thread = std::make_unique<OwnedThread>(std::move(run));
    return true;
}

} // namespace muhe
