/*
 * Shows that work is under way by drawing a ring of fading arcs whose bright head moves on one
 * sector with each timer tick. The timer is the only record of whether the ring turns: start() and
 * stop() switch it, and the accessible state is read from it. Both therefore change the timer
 * first and announce afterwards.
 */
#include "ui/busyindicator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace muhe {

namespace {
constexpr int kSectors = 12;
constexpr int kStepMs = 80;

// For screen readers an indicator is a progress bar without a value that is busy while it turns.
class BusyIndicatorAccessible : public QAccessibleWidget {
public:
    explicit BusyIndicatorAccessible(BusyIndicator* indicator)
        : QAccessibleWidget(indicator, QAccessible::ProgressBar)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = static_cast<BusyIndicator*>(widget())->isSpinning();
        return state;
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    // A null result leaves the object to Qt's other accessibility factories.
    if (className == QLatin1String("muhe::BusyIndicator") && object && object->isWidgetType())
        return new BusyIndicatorAccessible(static_cast<BusyIndicator*>(object));
    return nullptr;
}

// The event only says that the busy flag changed; the new value comes from state(), so the timer
// must already be switched.
void announceBusy(BusyIndicator* indicator)
{
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(indicator, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent)
{
    // The static initialiser runs once, with the first indicator, as the factory serves the whole
    // process.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("正在处理"));
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSectors;
        update();
    });
}

void BusyIndicator::start()
{
    m_step = 0;
    m_timer.start();
    update();
    announceBusy(this);
}

void BusyIndicator::stop()
{
    m_timer.stop();
    announceBusy(this);
}

QSize BusyIndicator::sizeHint() const
{
    return {48, 48};
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) - 4;
    if (side <= 8)
        return;
    const qreal thickness = side * 0.16;
    // The pen is centred on the arc, so the ring is inset by half the thickness to stay inside the
    // widget.
    const QRectF ring((width() - side) / 2.0 + thickness / 2, (height() - side) / 2.0 + thickness / 2, side - thickness,
                      side - thickness);
    constexpr int span = 360 / kSectors;
    for (int i = 0; i < kSectors; ++i) {
        // The sector at the head of the turn is brightest; the ones behind it fade.
        const int age = (m_step - i + kSectors) % kSectors;
        QColor colour(Qt::white);
        // Age 0 is opaque and age 11 has alpha 0.2. With m_step 0, sector 1 has age 11.
        colour.setAlphaF(1.0 - 0.8 * age / (kSectors - 1));
        QPen pen(colour, thickness, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        const int start = 90 - i * span;
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 90 with a negative span runs clockwise from the top, and 22 of each 30 degrees are
        // drawn.
        painter.drawArc(ring, start * 16, -(span - 8) * 16);
    }
}

} // namespace muhe
