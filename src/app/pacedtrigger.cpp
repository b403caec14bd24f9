#include "app/pacedtrigger.h"

#include <QMetaObject>
#include <QThread>

namespace muhe {

PacedTrigger::PacedTrigger(QObject* context, std::chrono::milliseconds interval, std::function<void()> deliver)
    : m_interval(interval)
    , m_deliver(std::move(deliver))
{
    m_timer.moveToThread(context->thread());
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { deliverNow(); });
}

void PacedTrigger::request()
{
    // One posted event per run, however many requests come before it.
    if (m_requested.exchange(true))
        return;
    // Posted to the timer: should the trigger go first, the event goes with it.
    QMetaObject::invokeMethod(
        &m_timer, [this] { schedule(); }, Qt::QueuedConnection);
}

void PacedTrigger::schedule()
{
    if (m_timer.isActive())
        return;
    const auto since =
        std::chrono::milliseconds(m_sinceDelivery.isValid() ? m_sinceDelivery.elapsed() : m_interval.count());
    if (since >= m_interval)
        deliverNow();
    else
        m_timer.start(m_interval - since);
}

void PacedTrigger::deliverNow()
{
    m_timer.stop();
    // Cleared before the run: a request from now on posts again, and finds its data taken or
    // takes it in the next run.
    m_requested = false;
    m_sinceDelivery.start();
    m_deliver();
}

} // namespace muhe
