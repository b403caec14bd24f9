#pragma once

#include <QTableView>

class QToolButton;

namespace muhe {

// The event list's view. New rows arrive at the top: while the user is at the top and has
// selected nothing, the newest row is shown and selected; otherwise the user's selection and the
// rows in sight stay where they are. A mouse click selects without scrolling (a partly visible
// 内容 cell does not pull the list sideways); the keyboard scrolls to the row it moves to.
class JournalView : public QTableView {
    Q_OBJECT

public:
    // Set up as the main window shows it: columns of the classic widths, whole rows selected
    // one at a time, rows painted by JournalRowDelegate.
    explicit JournalView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

    // Back to the top: the user's selection goes, the newest row is shown and followed again.
    // The hint over the list and Esc do this.
    void followNewest();
    // The rows' colours follow the palette: light, or the dark variants (JournalModel).
    void followPalette();
    // Rows that arrived above while the user's selection kept the list where it was.
    int waitingRows() const { return m_waitingRows; }

    // The texts of the current row: number, content, the whole row tab-separated.
    QString currentNumber() const;
    QString currentContent() const;
    QString currentRowText() const;

Q_SIGNALS:
    void waitingRowsChanged(int rows);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // True while the user's own selection is kept, whatever arrives.
    bool keepsUserSelection() const;
    void selectNewest();
    void shiftRows(int rows);
    void setWaitingRows(int rows);
    void placeHint();
    QString currentText(int column) const;

    bool m_userSelected = false;
    // Depth of the input handlers running: what changes the selection meanwhile is the user.
    int m_mouseEvents = 0;
    int m_keyEvents = 0;
    int m_waitingRows = 0;
    QToolButton* m_hint = nullptr;
};

} // namespace muhe
