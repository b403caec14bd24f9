#pragma once

#include <QObject>

namespace muhe {

// Every window and box of the program that appears takes the keyboard focus: without a window
// manager nobody else gives it, and some window managers leave a box that appears without a
// click unfocused (Enter then does nothing). Installed on the application; pop-ups, tool tips
// and child widgets are left alone.
class FocusOnShow : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Installs one on the application.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace muhe
