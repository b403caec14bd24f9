#pragma once

#include <QLabel>

namespace muhe {

// A one-line label that may be narrower than its text: it then shows the text's beginning and
// end with an ellipsis in the middle, and the whole text as its tool tip, plain text either way.
class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;
    // The text as it fits the label now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace muhe
