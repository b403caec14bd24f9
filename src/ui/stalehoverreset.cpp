/*
 * Filters the window's events and, when it is unblocked or activated, sends a leave event to the
 * listed buttons that still count as hovered though the cursor is outside them.
 */
#include "ui/stalehoverreset.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace muhe {

StaleHoverReset::StaleHoverReset(QWidget* window, QList<QWidget*> buttons)
    : QObject(window)
    , m_buttons(std::move(buttons))
{
    window->installEventFilter(this);
}

bool StaleHoverReset::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowUnblocked || event->type() == QEvent::WindowActivate)
        resetButtonsLeftBehind();
    return QObject::eventFilter(watched, event);
}

void StaleHoverReset::resetButtonsLeftBehind()
{
    for (QWidget* button : std::as_const(m_buttons)) {
        if (!button->underMouse() || button->rect().contains(button->mapFromGlobal(QCursor::pos())))
            continue;
        // underMouse() reads this attribute, so it is cleared first: a leave handler that asks
        // then already sees the button without the mouse.
        button->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        button->update();
    }
}

} // namespace muhe
