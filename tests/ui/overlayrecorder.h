#pragma once

#include <QObject>
#include <QStringList>

namespace muhe::test {

// Notes the text of every wait overlay at the moment it is shown, however briefly it stays, also
// over a window that is hidden itself.
class OverlayRecorder : public QObject {
    Q_OBJECT

public:
    OverlayRecorder();
    ~OverlayRecorder() override;

    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace muhe::test
