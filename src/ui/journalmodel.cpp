#include "ui/journalmodel.h"

#include "app/formats.h"

#include <QColor>

#include <algorithm>
#include <numeric>
#include <utility>

namespace muhe {

namespace {

// Indexed by the column number in headerData(), so the order must follow that of the columns.
const char16_t* const kCaptions[] = {u"状态", u"类别", u"时间", u"账套", u"号码", u"内容", u"说明"};

// Every row carries its own light background and dark text: on a dark desktop the style's light
// text would be unreadable on the striped rows, and red and blue on its dark base.
const QColor kPlainRow(0xFF, 0xFF, 0xFF);
const QColor kStripe(0xFF, 0xFF, 0xE1); // the tool-tip colour of the classic desktop
const QColor kPlainText(0x00, 0x00, 0x00);
const QColor kFailureText(0xFF, 0x00, 0x00);
const QColor kReminderText(0x00, 0x00, 0xFF);

// On a dark palette: the plain rows take the view's base, the stripes a dark yellow, and red and
// blue lighter shades that stay readable on both.
const QColor kDarkStripe(0x34, 0x32, 0x1F);
const QColor kDarkFailureText(0xFF, 0x85, 0x85);
const QColor kDarkReminderText(0x80, 0xB4, 0xFF);

// A tool tip is rich text when it looks like markup: the texts of a row (from the ERP and the
// gateway) are escaped and always shown as plain text inside it.
constexpr qsizetype kMaxToolTipField = 2000;

constexpr int kFailureImage = 8;
constexpr int kReminderImage = 0;

// Where each text of a stored row sits in its block.
enum TextSlot { StatusSlot, TimeSlot, NumberSlot, ContentSlot, RemarkSlot };

} // namespace

// A capacity of zero or less becomes 1, so there is room for at least the newest row.
JournalModel::JournalModel(int capacity, QObject* parent)
    : QAbstractTableModel(parent)
    , m_capacity(std::max(1, capacity))
{}

JournalModel::~JournalModel() = default;

void JournalModel::setStatusIcons(std::function<QIcon(int)> iconFor)
{
    m_iconFor = std::move(iconFor);
    // With no rows there is no valid index to report.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, Status), index(rowCount() - 1, Status), {Qt::DecorationRole});
}

// Returns the number of a text, entering it on first sight. Rows that share a category or account
// then hold just a number. No entry is removed here, so the numbers in stored rows stay valid.
quint32 JournalModel::intern(const QString& text)
{
    const auto found = m_internedIndex.constFind(text);
    if (found != m_internedIndex.constEnd())
        return *found;
    const auto number = static_cast<quint32>(m_interned.size());
    m_interned.append(text);
    m_internedIndex.insert(text, number);
    return number;
}

// Packs five texts into one allocation without terminators; ends[i] is where text i stops and the
// next begins. Lengths 2, 5, 0, 4 and 1 give ends of 2, 7, 7, 11 and 12, so the third text is the
// empty range from 7 to 7. The order of `texts` must match TextSlot.
JournalModel::StoredRow JournalModel::store(const JournalRow& row)
{
    StoredRow stored;
    const QString* texts[] = {&row.status, &row.time, &row.number, &row.content, &row.remark};
    qsizetype total = 0;
    for (const QString* text : texts)
        total += text->size();
    stored.text = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(std::max<qsizetype>(total, 1)));
    quint32 offset = 0;
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::copy_n(texts[i]->utf16(), texts[i]->size(), stored.text.get() + offset);
        offset += static_cast<quint32>(texts[i]->size());
        stored.ends[i] = offset;
    }
    stored.category = intern(row.category);
    stored.account = intern(row.account);
    stored.kind = row.kind;
    return stored;
}

// The view points into the row's block or the interned texts without copying, so it must not be
// kept after the row is dropped.
QStringView JournalModel::field(const StoredRow& row, int column) const
{
    const auto slice = [&row](TextSlot slot) {
        const quint32 begin = slot == StatusSlot ? 0 : row.ends[slot - 1];
        return QStringView(row.text.get() + begin, row.ends[slot] - begin);
    };
    switch (column) {
    case Status:
        return slice(StatusSlot);
    case Category:
        return m_interned.at(row.category);
    case Time:
        return slice(TimeSlot);
    case Account:
        return m_interned.at(row.account);
    case Number:
        return slice(NumberSlot);
    case Content:
        return slice(ContentSlot);
    case Remark:
        return slice(RemarkSlot);
    default:
        return {};
    }
}

// Counts the rows newer than the last sort. With a boundary of 15 and a next number of 18 that is
// 3. Once the first number has passed the boundary, rows dropped since then must not count, hence
// the maximum.
qint64 JournalModel::freshCount() const
{
    return static_cast<qint64>(m_nextSequence - std::max(m_sortBoundary, m_firstSequence));
}

quint64 JournalModel::sequenceAt(int displayRow) const
{
    const qint64 fresh = freshCount();
    if (displayRow < fresh)
        return m_nextSequence - 1 - static_cast<quint64>(displayRow);
    // Below the fresh rows, the remaining rank is looked up among the sorted positions still
    // present, which skips the dropped ones. m_sorted then gives the row's offset from m_sortBase.
    const qsizetype position = m_sortedPresent.findByRank(displayRow - fresh);
    return m_sortBase + m_sorted[static_cast<size_t>(position)];
}

const JournalModel::StoredRow& JournalModel::storedAt(quint64 sequence) const
{
    return m_rows[static_cast<size_t>(sequence - m_firstSequence)];
}

void JournalModel::addRow(const JournalRow& row)
{
    addRows({row});
}

void JournalModel::addRows(const std::vector<JournalRow>& rows)
{
    // Of a batch larger than the capacity only the last rows are stored; the earlier ones get no
    // sequence number.
    const auto kept = std::min<qsizetype>(static_cast<qsizetype>(rows.size()), m_capacity);
    if (kept == 0)
        return;
    const qint64 over = static_cast<qint64>(m_rows.size()) + kept - m_capacity;
    if (over > 0) {
        // A view's bookkeeping for a removal costs as much as the list is long, however few rows
        // go: a full list sheds a hundredth of its rows at once rather than a few with each
        // arrival (rows a header sort placed are shed as they must, one by one).
        const bool sortedLeft = m_sortedCount > 0 && m_firstSequence < m_sortBoundary;
        // With a capacity of 1000, a full list and one arrival, `over` is 1 but 10 rows go, so the
        // next nine single arrivals need no removal.
        const qint64 shed = std::max<qint64>(over, m_capacity / 100);
        dropOldest(sortedLeft ? over : std::min(shed, static_cast<qint64>(m_rows.size())));
    }
    beginInsertRows(QModelIndex(), 0, static_cast<int>(kept - 1));
    for (auto row = rows.end() - kept; row != rows.end(); ++row) {
        m_rows.push_back(store(*row));
        ++m_nextSequence;
    }
    endInsertRows();
}

void JournalModel::dropOldest(qint64 count)
{
    // Sorted rows are older than every fresh one, and sit anywhere in the list: one at a time.
    while (count > 0 && m_sortedCount > 0 && m_firstSequence < m_sortBoundary) {
        dropOldest();
        --count;
    }
    if (count <= 0)
        return;
    // The oldest fresh rows are the last ones shown.
    const int last = rowCount() - 1;
    // Dropping 3 of 10 rows removes display rows 7 to 9. The view must be told before m_rows
    // changes.
    beginRemoveRows(QModelIndex(), last - static_cast<int>(count) + 1, last);
    for (qint64 i = 0; i < count; ++i)
        m_rows.pop_front();
    m_firstSequence += static_cast<quint64>(count);
    endRemoveRows();
}

void JournalModel::dropOldest()
{
    // The oldest row is the last of the sorted ones while any is left, else the last row.
    const quint64 oldest = m_firstSequence;
    int displayRow = rowCount() - 1;
    const bool sorted = oldest < m_sortBoundary && m_sortedCount > 0;
    qsizetype position = 0;
    if (sorted) {
        position = m_sortedPosition[static_cast<size_t>(oldest - m_sortBase)];
        // The display row is the fresh count plus the sorted rows still present ahead of this one:
        // with 3 fresh rows, position 4 and one earlier position already gone, it is 3 + 3 = 6.
        displayRow = static_cast<int>(freshCount() + m_sortedPresent.countBefore(position));
    }
    beginRemoveRows(QModelIndex(), displayRow, displayRow);
    if (sorted) {
        m_sortedPresent.remove(position);
        --m_sortedCount;
    }
    m_rows.pop_front();
    ++m_firstSequence;
    if (sorted && m_sortedCount == 0)
        clearSortedOrder();
    endRemoveRows();
}

// Leaves m_sortBoundary alone: when the last sorted row is dropped, m_firstSequence has reached
// the boundary, and freshCount() takes the larger of the two.
void JournalModel::clearSortedOrder()
{
    m_sorted = {};
    m_sortedPosition = {};
    m_sortedPresent.clear();
    m_sortedCount = 0;
}

void JournalModel::sortRows(int column, bool ascending)
{
    if (column < 0 || column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<quint64> persistentSequences;
    persistentSequences.reserve(static_cast<size_t>(persistent.size()));
    // Display rows are about to change, so persistent indexes are remembered by sequence number,
    // which sorting does not alter.
    for (const QModelIndex& index : persistent)
        persistentSequences.push_back(sequenceAt(index.row()));

    // The rows as shown now, so that equal texts keep the order the user sees.
    const int count = rowCount();
    std::vector<std::pair<QStringView, quint32>> keyed;
    keyed.reserve(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        const quint64 sequence = sequenceAt(row);
        keyed.emplace_back(field(storedAt(sequence), column), static_cast<quint32>(sequence - m_firstSequence));
    }
    // Descending order swaps the test instead of reversing the result, which would also turn round
    // rows with equal texts.
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& left, const auto& right) {
        const int order = compareText(left.first, right.first);
        return ascending ? order < 0 : order > 0;
    });

    clearSortedOrder();
    m_sortBase = m_firstSequence;
    m_sortBoundary = m_nextSequence;
    m_sorted.resize(keyed.size());
    m_sortedPosition.resize(keyed.size());
    // The two tables are inverses. If rows with offsets 0, 1 and 2 are to appear in the order 2,
    // 0, 1, m_sorted becomes {2, 0, 1} and m_sortedPosition {1, 2, 0}.
    for (size_t position = 0; position < keyed.size(); ++position) {
        m_sorted[position] = keyed[position].second;
        m_sortedPosition[keyed[position].second] = static_cast<quint32>(position);
    }
    keyed = {};
    m_sortedPresent.reset(static_cast<qsizetype>(m_sorted.size()));
    m_sortedCount = static_cast<qint64>(m_sorted.size());

    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        // Right after a sort there are no fresh rows, so the sorted position is the display row.
        const quint32 position = m_sortedPosition[static_cast<size_t>(persistentSequences[size_t(i)] - m_sortBase)];
        moved.append(index(static_cast<int>(position), persistent.at(i).column()));
    }
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int JournalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StoredRow& row = storedAt(sequenceAt(index.row()));
    const int imageIndex = journalImageIndex(row.kind);
    switch (role) {
    case Qt::DisplayRole:
        return field(row, index.column()).toString();
    case Qt::DecorationRole:
        if (index.column() == Status && m_iconFor)
            return m_iconFor(imageIndex);
        return {};
    case Qt::ForegroundRole:
        if (imageIndex == kFailureImage)
            return m_dark ? kDarkFailureText : kFailureText;
        if (imageIndex == kReminderImage)
            return m_dark ? kDarkReminderText : kReminderText;
        return m_dark ? QVariant() : QVariant(kPlainText);
    case Qt::BackgroundRole:
        if (m_dark)
            return index.row() % 2 == 1 ? QVariant(kDarkStripe) : QVariant();
        return index.row() % 2 == 1 ? kStripe : kPlainRow;
    case Qt::ToolTipRole: {
        QString tip = QStringLiteral("<qt style=\"white-space:pre-wrap\">");
        for (int column : {Status, Time, Account, Number, Content, Remark}) {
            const QStringView text = field(row, column);
            tip += QStringLiteral("<b>%1：</b>").arg(QString::fromUtf16(kCaptions[column])) +
                   text.left(kMaxToolTipField).toString().toHtmlEscaped() +
                   (text.size() > kMaxToolTipField ? QStringLiteral("…") : QString());
            if (column != Remark)
                tip += QStringLiteral("<br>");
        }
        return tip + QStringLiteral("</qt>");
    }
    case ImageIndexRole:
        return imageIndex;
    case KindRole:
        return static_cast<int>(row.kind);
    default:
        return {};
    }
}

bool JournalModel::rowContains(int displayRow, QStringView text) const
{
    if (text.isEmpty())
        return true;
    if (displayRow < 0 || displayRow >= rowCount())
        return false;
    const StoredRow& row = storedAt(sequenceAt(displayRow));
    for (int column : {Number, Content, Account, Remark}) {
        if (field(row, column).contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

JournalRow JournalModel::rowAt(int displayRow) const
{
    JournalRow row;
    if (displayRow < 0 || displayRow >= rowCount())
        return row;
    const StoredRow& stored = storedAt(sequenceAt(displayRow));
    row.kind = stored.kind;
    row.status = field(stored, Status).toString();
    row.category = field(stored, Category).toString();
    row.time = field(stored, Time).toString();
    row.account = field(stored, Account).toString();
    row.number = field(stored, Number).toString();
    row.content = field(stored, Content).toString();
    row.remark = field(stored, Remark).toString();
    return row;
}

void JournalModel::setDarkScheme(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                           {Qt::ForegroundRole, Qt::BackgroundRole});
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf16(kCaptions[section]);
}

} // namespace muhe
