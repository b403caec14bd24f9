#include "ui/journalview.h"

#include "ui/journalmodel.h"
#include "ui/journalrowdelegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace muhe {

namespace {

constexpr int kRowHeight = 26; // room for the 24 x 24 status images
constexpr int kColumnWidths[] = {118, 60, 145, 100, 110, 600, 300};

// Counts a handler's depth for the length of the call.
class Depth {
public:
    explicit Depth(int& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~Depth() { --m_depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

private:
    int& m_depth;
};

} // namespace

JournalView::JournalView(QWidget* parent)
    : QTableView(parent)
{
    setItemDelegate(new JournalRowDelegate(this));
    // The rows bring their own light colours (JournalModel); the rest of the sheet matches them
    // on a dark desktop too.
    QPalette sheet = palette();
    sheet.setColor(QPalette::Base, Qt::white);
    sheet.setColor(QPalette::Text, Qt::black);
    setPalette(sheet);
    setFrameShape(QFrame::NoFrame);
    setShowGrid(true);
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setIconSize(QSize(24, 24));
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(ScrollPerPixel);
    // Qt scrolls to a clicked cell once a double click is ruled out (a partly visible 内容 cell
    // pulls the list 180 px sideways), and while the button is down near an edge. Only the
    // keyboard scrolls here.
    setAutoScroll(false);
    // Whole rows move, so that a shift by n inserted rows keeps the rows in sight exactly.
    setVerticalScrollMode(ScrollPerItem);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
}

void JournalView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    // Set with the model: the header's sections exist only now, and the model resets what is
    // set before it.
    QHeaderView* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    for (int column = 0; column < JournalModel::ColumnCount; ++column)
        header->resizeSection(column, kColumnWidths[column]);
}

void JournalView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    m_userSelected = false;
    // Only a selection made by a hand is the user's; the view changes it on its own as well.
    connect(selectionModel, &QItemSelectionModel::selectionChanged, this, [this, selectionModel] {
        if (m_mouseEvents > 0 || m_keyEvents > 0)
            m_userSelected = selectionModel->hasSelection();
    });
}

bool JournalView::keepsUserSelection() const
{
    return m_userSelected && selectionModel() && selectionModel()->hasSelection();
}

void JournalView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    const bool follow = verticalScrollBar()->value() == 0 && !keepsUserSelection();
    QTableView::rowsInserted(parent, start, end);
    if (parent.isValid() || start != 0)
        return;
    if (follow)
        selectNewest();
    else
        shiftRows(end - start + 1);
}

void JournalView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // A sorted list at its capacity drops its oldest row wherever the sort put it; rows above
    // the ones in sight must not move them.
    const int top = verticalScrollBar()->value();
    if (!parent.isValid() && end < top)
        shiftRows(-(end - start + 1));
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void JournalView::selectNewest()
{
    // In the leftmost column in sight, so that the keyboard goes on from there without a jump.
    const QModelIndex newest = model()->index(0, std::max(0, columnAt(0)));
    selectionModel()->setCurrentIndex(newest, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    verticalScrollBar()->setValue(0);
}

void JournalView::shiftRows(int rows)
{
    // The scroll range still has the old row count until the layout runs.
    updateGeometries();
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
}

void JournalView::mousePressEvent(QMouseEvent* event)
{
    const Depth depth(m_mouseEvents);
    QTableView::mousePressEvent(event);
    // A click on the newest row, already selected for the user, makes it theirs as well.
    if (indexAt(event->position().toPoint()).isValid() && selectionModel()->hasSelection())
        m_userSelected = true;
}

void JournalView::keyPressEvent(QKeyEvent* event)
{
    const Depth depth(m_keyEvents);
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    if (currentIndex() != before && currentIndex().isValid())
        scrollTo(currentIndex());
}

void JournalView::mouseMoveEvent(QMouseEvent* event)
{
    const Depth depth(m_mouseEvents);
    QTableView::mouseMoveEvent(event);
}

void JournalView::mouseReleaseEvent(QMouseEvent* event)
{
    const Depth depth(m_mouseEvents);
    QTableView::mouseReleaseEvent(event);
}

void JournalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const Depth depth(m_mouseEvents);
    QTableView::mouseDoubleClickEvent(event);
}

} // namespace muhe
