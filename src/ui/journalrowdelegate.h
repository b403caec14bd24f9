#pragma once

#include <QStyledItemDelegate>

namespace muhe {

// Paints a selected row of the event list on cyan, keeping the row's own text colour (red for
// failures, blue for reminders) instead of the style's highlighted text.
class JournalRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor selectionColour();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace muhe
