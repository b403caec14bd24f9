#include "ui/journalview.h"

#include "ui/journalmodel.h"
#include "ui/journalrowdelegate.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>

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
    // The rows bring their colours (JournalModel: light, or for a dark palette); the sheet
    // around them is the palette's.
    setItemDelegate(new JournalRowDelegate(this));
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

    // "N 条新记录" over the top of the list while the user's selection holds it.
    m_hint = new QToolButton(viewport());
    m_hint->setObjectName(QStringLiteral("Btn_NewRows"));
    m_hint->setToolTip(QStringLiteral("回到最新记录（Esc）"));
    m_hint->setFocusPolicy(Qt::NoFocus);
    m_hint->setCursor(Qt::PointingHandCursor);
    m_hint->setStyleSheet(QStringLiteral("QToolButton { background: #2f6fb0; color: white; border-radius: 10px; "
                                         "padding: 2px 12px; }"));
    m_hint->hide();
    connect(m_hint, &QToolButton::clicked, this, &JournalView::followNewest);

    auto* copyRow = new QAction(QStringLiteral("复制整行"), this);
    copyRow->setObjectName(QStringLiteral("ActCopyRow"));
    copyRow->setShortcut(QKeySequence::Copy);
    copyRow->setShortcutContext(Qt::WidgetShortcut);
    connect(copyRow, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(currentRowText()); });
    addAction(copyRow);
    auto* back = new QAction(this);
    back->setShortcut(Qt::Key_Escape);
    back->setShortcutContext(Qt::WidgetShortcut);
    connect(back, &QAction::triggered, this, &JournalView::followNewest);
    addAction(back);
}

QString JournalView::currentText(int column) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), current.parent()))
        return QString();
    return model()->index(current.row(), column).data().toString();
}

QString JournalView::currentNumber() const
{
    return currentText(JournalModel::Number);
}

QString JournalView::currentContent() const
{
    return currentText(JournalModel::Content);
}

QString JournalView::currentRowText() const
{
    QStringList texts;
    for (int column = 0; column < JournalModel::ColumnCount; ++column)
        texts.append(currentText(column));
    return currentText(0).isEmpty() ? QString() : texts.join(QLatin1Char('\t'));
}

void JournalView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex at = indexAt(event->pos());
    if (at.isValid() && !selectionModel()->isRowSelected(at.row(), at.parent())) {
        const Depth depth(m_mouseEvents);
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (currentText(0).isEmpty())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("Pop_List"));
    const auto add = [&menu](const QString& name, const QString& caption, const QString& text) {
        QAction* action = menu.addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, [text] { QGuiApplication::clipboard()->setText(text); });
        return action;
    };
    add(QStringLiteral("ActCopyNumber"), QStringLiteral("复制号码"), currentNumber());
    add(QStringLiteral("ActCopyContent"), QStringLiteral("复制内容"), currentContent());
    add(QStringLiteral("ActCopyRowMenu"), QStringLiteral("复制整行"), currentRowText())
        ->setShortcut(QKeySequence::Copy);
    menu.exec(event->globalPos());
}

void JournalView::followNewest()
{
    m_userSelected = false;
    setWaitingRows(0);
    if (model() && model()->rowCount() > 0)
        selectNewest();
}

void JournalView::setWaitingRows(int rows)
{
    if (rows == m_waitingRows)
        return;
    m_waitingRows = rows;
    m_hint->setText(QStringLiteral("↑ %1 条新记录").arg(rows));
    m_hint->setAccessibleName(m_hint->text());
    m_hint->setVisible(rows > 0);
    placeHint();
    Q_EMIT waitingRowsChanged(rows);
}

void JournalView::placeHint()
{
    m_hint->adjustSize();
    m_hint->move((viewport()->width() - m_hint->width()) / 2, 4);
    m_hint->raise();
}

void JournalView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    placeHint();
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
    followPalette();
}

void JournalView::followPalette()
{
    auto* journal = qobject_cast<JournalModel*>(model());
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(model()))
        journal = qobject_cast<JournalModel*>(proxy->sourceModel());
    if (journal)
        journal->setDarkScheme(palette().color(QPalette::Base).lightness() < 128);
}

void JournalView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        followPalette();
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
    if (follow) {
        selectNewest();
        setWaitingRows(0);
    } else {
        shiftRows(end - start + 1);
        setWaitingRows(m_waitingRows + (end - start + 1));
    }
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
