/*
 * Renders the SVG pictures kept in the program's resources and hands them out as icons and
 * pixmaps. A name becomes a resource path, render() draws it at one size, and iconFor() gathers
 * several sizes into an icon and caches it by name. trayIcon() paints a state mark over the
 * application icon and keeps a second cache by state. picture() skips the caches and renders anew
 * at each call.
 */
#include "ui/pictures.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace muhe {

namespace {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/pictures/") + name + QStringLiteral(".svg");
}

QPixmap render(const QString& name, const QSize& size, qreal ratio)
{
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return QPixmap();
    // The pixmap is made in device pixels and then told its ratio, so that painting goes on in
    // logical units: a size of 32 x 32 at ratio 1.5 gives 48 x 48 pixels, yet the target rectangle
    // below is still 32 x 32.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

} // namespace

QIcon Pictures::iconFor(const QString& name)
{
    // Icons are made on the main thread only.
    static QHash<QString, QIcon> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QIcon icon;
    // The ratio is read when an icon is first asked for; the cached icon keeps the pixmaps made
    // with it.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = render(name, QSize(side, side), ratio);
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    // An icon without pixmaps is cached too, so an unknown name is tried once and then gives the
    // same null icon.
    cache.insert(name, icon);
    return icon;
}

QIcon Pictures::applicationIcon()
{
    return iconFor(QStringLiteral("application"));
}

QIcon Pictures::trayIcon(ServiceGlance::State state)
{
    using State = ServiceGlance::State;
    static QHash<int, QIcon> cache;
    const auto found = cache.constFind(int(state));
    if (found != cache.constEnd())
        return *found;
    const QColor mark = state == State::Failing ? QColor(0xD0, 0x20, 0x20)
                        : state == State::On    ? QColor(0x2E, 0xA0, 0x43)
                                                : QColor(0x8A, 0x8A, 0x8A);
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = applicationIcon().pixmap(side, side);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = side * 0.22;
        // With side 32 the radius is 7.04 and the centre lies at 24.46, so the circle ends at
        // 31.5, half a pixel inside the edge before the pen's own width is added.
        const QPointF centre(side - radius - 0.5, side - radius - 0.5);
        painter.setPen(QPen(Qt::white, std::max(1.0, side / 16.0)));
        painter.setBrush(mark);
        painter.drawEllipse(centre, radius, radius);
        // The exclamation mark, a short line with a dot below it, is left out at 16 pixels, where
        // the radius is only 3.52; there the red colour alone tells the state.
        if (state == State::Failing && side >= 22) {
            painter.setPen(QPen(Qt::white, side / 14.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(centre + QPointF(0, -radius * 0.5), centre + QPointF(0, radius * 0.1));
            painter.drawPoint(centre + QPointF(0, radius * 0.5));
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(int(state), icon);
    return icon;
}

QIcon Pictures::largeImage(int index)
{
    switch (index) {
    case 0:
        return iconFor(QStringLiteral("service-on"));
    case 1:
        return iconFor(QStringLiteral("service-off"));
    case 2:
        return iconFor(QStringLiteral("database"));
    case 5:
        return iconFor(QStringLiteral("exit"));
    case 6:
        return iconFor(QStringLiteral("gateway"));
    default:
        return QIcon();
    }
}

QIcon Pictures::statusImage(int index)
{
    switch (index) {
    case 0:
        return iconFor(QStringLiteral("status-reminder"));
    case 4:
        return iconFor(QStringLiteral("status-anomaly"));
    case 5:
        return iconFor(QStringLiteral("status-success"));
    case 8:
        return iconFor(QStringLiteral("status-failure"));
    case 9:
        return iconFor(QStringLiteral("status-started"));
    case 10:
        return iconFor(QStringLiteral("status-stopped"));
    default:
        return QIcon();
    }
}

QPixmap Pictures::picture(const QString& name, const QSize& size)
{
    return render(name, size, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

} // namespace muhe
