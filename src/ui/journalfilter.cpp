#include "ui/journalfilter.h"

#include "ui/journalmodel.h"

namespace muhe {

JournalFilter::JournalFilter(JournalModel* model, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_model(model)
{
    setSourceModel(model);
    setDynamicSortFilter(true);
}

void JournalFilter::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    invalidateRowsFilter();
}

bool JournalFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return !sourceParent.isValid() && m_model->rowContains(sourceRow, m_text);
}

} // namespace muhe
