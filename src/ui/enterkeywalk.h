#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace muhe {

// Enter in one field of a dialog moves the focus to the next one, the last field to the default
// button; the key does nothing else (it neither presses the default button early nor adds an
// entry to a combo box).
class EnterKeyWalk : public QObject {
    Q_OBJECT

public:
    // `order`: the fields, then the button the walk ends on.
    EnterKeyWalk(const QList<QWidget*>& order, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QWidget>> m_order;
};

} // namespace muhe
