/*
 * Draws a cell in two passes: the style paints everything but the text, then the text is drawn
 * from a cached layout. paint() makes the text a single line, asks laidOut() for its layout, and
 * asks again for an elided one when the first is too wide. The cache holds layouts for one font at
 * a time and can be emptied by any call, so a reference from laidOut() is good only until the next
 * one.
 */
#include "ui/journalrowdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace muhe {

namespace {

// Enough for the texts of many screens of rows; the oldest go all at once.
constexpr qsizetype kMaxLaidOut = 4096;

// One line: a text from outside may hold line breaks and tabs.
QString oneLine(QString text)
{
    // Characters are replaced one for one, so the length stays: a carriage return and a line feed
    // become two spaces.
    for (QChar& character : text) {
        if (character.category() == QChar::Other_Control || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator)
            character = QLatin1Char(' ');
    }
    return text;
}

} // namespace

QColor JournalRowDelegate::selectionColour(bool dark)
{
    return dark ? QColor(0x00, 0x4A, 0x50) : QColor(0x00, 0xFF, 0xFF);
}

const QStaticText& JournalRowDelegate::laidOut(const QString& text, const QFont& font) const
{
    // The test comes before the lookup: once 4096 texts are held, even one that is present is laid
    // out again.
    if (font != m_laidOutFont || m_laidOut.size() >= kMaxLaidOut) {
        m_laidOut.clear();
        m_laidOutFont = font;
    }
    auto found = m_laidOut.find(text);
    if (found == m_laidOut.end()) {
        QStaticText staticText(text);
        staticText.setTextFormat(Qt::PlainText);
        staticText.setPerformanceHint(QStaticText::AggressiveCaching);
        // Shaped with the font paint() sets on the painter, so drawing needs no new layout and
        // size() measures the right one.
        staticText.prepare(QTransform(), font);
        found = m_laidOut.insert(text, staticText);
    }
    return *found;
}

void JournalRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const bool selected = item.state & QStyle::State_Selected;
    // initStyleOption() has put the model's foreground colour into the Text role; for a selected
    // row it becomes the highlighted text colour below.
    const QColor textColour = item.palette.color(QPalette::Active, QPalette::Text);
    if (selected) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            item.palette.setColor(group, QPalette::Highlight,
                                  selectionColour(option.palette.color(QPalette::Base).lightness() < 128));
            item.palette.setColor(group, QPalette::HighlightedText, textColour);
        }
    }
    // The style paints the background, selection, icon and focus; the text is drawn here.
    const QString text = oneLine(item.text);
    // Emptied so that drawControl() does not draw the text as well.
    item.text.clear();
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    if (text.isEmpty())
        return;

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area =
        style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(margin, 0, -margin, 0);
    const QStaticText* shown = &laidOut(text, item.font);
    if (shown->size().width() > area.width())
        shown = &laidOut(QFontMetrics(item.font).elidedText(text, Qt::ElideRight, area.width()), item.font);
    painter->save();
    painter->setFont(item.font);
    painter->setPen(textColour);
    // Intersecting keeps the clip already set on the painter. A layout 16 high in an area 26 high
    // starts (26 - 16) / 2 = 5 below its top.
    painter->setClipRect(area, Qt::IntersectClip);
    painter->drawStaticText(QPointF(area.left(), area.top() + (area.height() - shown->size().height()) / 2), *shown);
    painter->restore();
}

} // namespace muhe
