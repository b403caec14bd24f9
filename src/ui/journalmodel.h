#pragma once

#include "dispatch/journal.h"
#include "ui/presenceindex.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace muhe {

// The rows of the event list, newest at the top. Rows are kept in arrival order, so a new row
// costs the same however long the list is. A header click sorts the rows present once, through
// a permutation; rows that arrive later are shown above the sorted ones, newest first.
// Only the newest `capacity` rows are kept: a tray program runs for months, and a list that
// never drops a row ends in exhausted memory (the daily files keep every row).
class JournalModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Status, Category, Time, Account, Number, Content, Remark, ColumnCount };
    enum Role { ImageIndexRole = Qt::UserRole + 1, KindRole };

    explicit JournalModel(int capacity, QObject* parent = nullptr);
    ~JournalModel() override;

    // Inserts the row at the top, dropping the oldest row when the list is full.
    void addRow(const JournalRow& row);
    // Inserts rows, given oldest first, at the top in one step (the newest on top). A full list
    // drops its oldest hundredth (at least as many rows as it needs). Of more rows than the list
    // holds, the newest stay.
    void addRows(const std::vector<JournalRow>& rows);
    // Sorts the rows present by the column's text (compareText), ascending or descending;
    // rows with equal texts keep their order.
    void sortRows(int column, bool ascending);
    // Whether the row at `displayRow` holds `text` in its number, content, account set or remark
    // (ignoring case); every row holds the empty text.
    bool rowContains(int displayRow, QStringView text) const;
    // The row at `displayRow` as its columns read.
    JournalRow rowAt(int displayRow) const;
    // Colours for a dark palette: the view's base shows through plain rows, the stripes and the
    // text colours are lighter variants that keep their meaning. Light by default.
    void setDarkScheme(bool dark);
    bool darkScheme() const { return m_dark; }
    // The pictures of the status column by image index.
    void setStatusIcons(std::function<QIcon(int imageIndex)> iconFor);
    int capacity() const { return m_capacity; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // One row in little memory: its own texts back to back in one block, the texts that repeat
    // from row to row (category, account set) as numbers of shared strings.
    struct StoredRow {
        std::unique_ptr<char16_t[]> text; // status, time, number, content, remark
        std::array<quint32, 5> ends{};    // end offset of each of those texts
        quint32 category = 0;
        quint32 account = 0;
        JournalKind kind = JournalKind::Reminder;
    };

    StoredRow store(const JournalRow& row);
    quint32 intern(const QString& text);
    QStringView field(const StoredRow& row, int column) const;
    qint64 freshCount() const; // rows that arrived after the last sort
    quint64 sequenceAt(int displayRow) const;
    const StoredRow& storedAt(quint64 sequence) const;
    void dropOldest();
    void dropOldest(qint64 count);
    void clearSortedOrder();

    int m_capacity;
    std::deque<StoredRow> m_rows; // arrival order, oldest first
    quint64 m_firstSequence = 0;  // arrival number of m_rows.front()
    quint64 m_nextSequence = 0;
    QList<QString> m_interned;
    QHash<QString, quint32> m_internedIndex;
    std::function<QIcon(int)> m_iconFor;
    bool m_dark = false;

    // The order of the last sort: rows that arrived before m_sortBoundary, as offsets from
    // m_sortBase, with the positions of each and which of them are still kept.
    quint64 m_sortBoundary = 0;
    quint64 m_sortBase = 0;
    std::vector<quint32> m_sorted;
    std::vector<quint32> m_sortedPosition;
    PresenceIndex m_sortedPresent;
    qint64 m_sortedCount = 0;
};

} // namespace muhe
