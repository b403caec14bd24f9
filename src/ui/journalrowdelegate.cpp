#include "ui/journalrowdelegate.h"

#include <QPalette>

namespace muhe {

QColor JournalRowDelegate::selectionColour()
{
    return QColor(0x00, 0xFF, 0xFF);
}

void JournalRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem selected(option);
    if (option.state & QStyle::State_Selected) {
        const QVariant foreground = index.data(Qt::ForegroundRole);
        const QColor text = foreground.canConvert<QColor>() ? foreground.value<QColor>()
                                                            : option.palette.color(QPalette::Active, QPalette::Text);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            selected.palette.setColor(group, QPalette::Highlight, selectionColour());
            selected.palette.setColor(group, QPalette::HighlightedText, text);
        }
    }
    QStyledItemDelegate::paint(painter, selected, index);
}

} // namespace muhe
