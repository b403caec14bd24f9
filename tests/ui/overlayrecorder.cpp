/*
 * Filters the application's events and records a wait overlay's text on ShowToParent, which
 * arrives even while the parent is hidden; the QCoreApplication must exist first, and no event is
 * held back.
 */
#include "overlayrecorder.h"

#include "ui/waitoverlay.h"

#include <QCoreApplication>
#include <QEvent>

namespace muhe::test {

OverlayRecorder::OverlayRecorder()
{
    QCoreApplication::instance()->installEventFilter(this);
}

OverlayRecorder::~OverlayRecorder()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool OverlayRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent) {
        if (auto* overlay = qobject_cast<WaitOverlay*>(watched))
            texts.append(overlay->text());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace muhe::test
