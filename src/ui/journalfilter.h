#pragma once

#include <QSortFilterProxyModel>

namespace muhe {

class JournalModel;

// The event list as the search box narrows it: the rows whose number, content, account set or
// remark hold the text. The rows keep the model's order; new rows that hold the text arrive at
// the top as in the list itself.
class JournalFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit JournalFilter(JournalModel* model, QObject* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    JournalModel* m_model;
    QString m_text;
};

} // namespace muhe
