#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace muhe {

// Paints a row of the event list: a selected row on cyan, keeping the row's own text colour (red
// for failures, blue for reminders) instead of the style's highlighted text. The texts are laid
// out once and kept: with rows arriving several times a second, the visible rows are painted
// again and again, and shaping their Chinese texts anew was most of the cost.
class JournalRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Cyan; on a dark palette a dark cyan under which the row's light text colours stay readable.
    static QColor selectionColour(bool dark = false);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QStaticText& laidOut(const QString& text, const QFont& font) const;

    mutable QHash<QString, QStaticText> m_laidOut;
    mutable QFont m_laidOutFont;
};

} // namespace muhe
