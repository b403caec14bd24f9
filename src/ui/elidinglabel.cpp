#include "ui/elidinglabel.h"

#include <QPainter>
#include <QStyle>

namespace muhe {

QSize ElidingLabel::minimumSizeHint() const
{
    // Room for an ellipsis, not for the text: the text must not hold the window wide.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("……")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    const QString shown = shownText();
    // A tool tip that looks like markup is shown as rich text; the text comes from outside
    // (account set names, the gateway's answers), so it goes as text in markup of our own.
    setToolTip(shown == text()
                   ? QString()
                   : QStringLiteral("<p style='white-space:pre'>") + text().toHtmlEscaped() + QStringLiteral("</p>"));
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The cut depends on the width, so a new size needs the whole label repainted.
    update();
}

} // namespace muhe
