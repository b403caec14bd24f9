/*
 * Wraps each task in a check of the widget pointer that runs on the main thread, just before the
 * task itself.
 */
#include "ui/widgethandover.h"

#include <QCoreApplication>

namespace muhe {

WidgetHandOver::WidgetHandOver(QWidget* widget)
    : m_widget(widget)
    , m_handOver(QCoreApplication::instance())
{}

bool WidgetHandOver::run(const std::function<void(QWidget&)>& task)
{
    // Stays false when the lambda never runs or finds the widget gone. Capturing locals by
    // reference relies on the hand-over waiting.
    bool ran = false;
    m_handOver.run([this, &task, &ran] {
        if (!m_widget)
            return;
        task(*m_widget);
        ran = true;
    });
    return ran;
}

void WidgetHandOver::cut()
{
    m_handOver.shutdown();
}

bool WidgetHandOver::isCut() const
{
    return m_handOver.isShutDown();
}

} // namespace muhe
