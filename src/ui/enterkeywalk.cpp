/*
 * Filters the key presses of a list of fields and turns Enter into a step to the next widget,
 * leaving other events alone.
 */
#include "ui/enterkeywalk.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace muhe {

EnterKeyWalk::EnterKeyWalk(const QList<QWidget*>& order, QObject* parent)
    : QObject(parent)
{
    for (QWidget* widget : order) {
        m_order.append(widget);
        // The last widget gets no filter: Enter must reach the button itself.
        if (widget == order.last())
            break;
        widget->installEventFilter(this);
        // An editable combo box reads its keys in its line edit.
        if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
            combo->lineEdit()->installEventFilter(this);
    }
}

bool EnterKeyWalk::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    for (qsizetype i = 0; i + 1 < m_order.size(); ++i) {
        QWidget* field = m_order.at(i);
        auto* combo = qobject_cast<QComboBox*>(field);
        if (watched != field && !(combo && watched == combo->lineEdit()))
            continue;
        // The entry is null once its widget has been destroyed; the focus then stays, but the key
        // is still swallowed.
        if (QWidget* next = m_order.at(i + 1))
            next->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

} // namespace muhe
