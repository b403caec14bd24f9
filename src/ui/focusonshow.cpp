#include "ui/focusonshow.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace muhe {

void FocusOnShow::install()
{
    qApp->installEventFilter(new FocusOnShow(qApp));
}

bool FocusOnShow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    if (!widget->isWindow() || (type != Qt::Window && type != Qt::Dialog))
        return false;
    // Once the window is mapped: asked for earlier, the request goes to a window not yet there.
    QTimer::singleShot(0, widget, [window = QPointer<QWidget>(widget)] {
        if (!window || !window->isVisible() || window->isMinimized())
            return;
        window->raise();
        window->activateWindow();
    });
    return false;
}

} // namespace muhe
