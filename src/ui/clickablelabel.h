#pragma once

#include <QLabel>

namespace muhe {

// A label that reports a click of the left mouse button; the link rows of the dialogs.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);

    // Blue, underlined, with a hand cursor and `hint` as its tool tip.
    void makeLink(const QString& hint);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A link is reached with Tab and followed with Enter or Space.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace muhe
