#pragma once

#include <QList>
#include <QObject>

class QWidget;

namespace muhe {

// A flat button under the mouse when its click opens a modal box keeps its hover highlight after
// the box has closed: the mouse left the button while the window was blocked, and a blocked
// window hears nothing of it. Watching the window, this tells every such button that the mouse
// has left once the window is usable again (unblocked or activated) and the mouse is elsewhere.
class StaleHoverReset : public QObject {
    Q_OBJECT

public:
    StaleHoverReset(QWidget* window, QList<QWidget*> buttons);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resetButtonsLeftBehind();

    QList<QWidget*> m_buttons; // children of the window, gone with it
};

} // namespace muhe
