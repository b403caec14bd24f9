#pragma once

#include <QList>
#include <QString>

class QFont;
class QDialog;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace muhe {

class AppContext;

// The white background of the dialogs and of the main window's button row: the style's base
// colour (white, or dark on a dark palette) filled in behind the widget.
void paintBackgroundWhite(QWidget* widget);

// Segoe UI 12 px, with the Chinese fonts of this system behind it.
QFont dialogFont();

// The grid of the configuration dialogs: seven columns of 7, 18, 18, 18, 18, 18 and 3 per cent
// of `width`, rows of the given pixel heights, no spacing.
QGridLayout* makeDialogGrid(QWidget* panel, int width, const QList<int>& rowHeights);

// Puts a control into the grid so that it takes the width of its columns, not its own.
void placeControl(QGridLayout* grid, QWidget* control, int row, int column, int rowSpan, int columnSpan);

// A caption in front of a field: right-aligned, vertically centred, transparent.
QLabel* fieldLabel(const QString& name, const QString& text, QWidget* parent, bool bold);
// The label names the field for screen readers: its buddy, and the field's accessible name its
// text without blanks and colon ("服   务  器：" names 服务器).
void nameByLabel(QLabel* label, QWidget* field);

// The two labels at the foot of the dialogs: LB_CopyRight_S (grey, NoticeShort; a click shows
// NoticeLong) and LB_OfficialURL (a link to SiteUrl).
struct DialogFooter {
    QLabel* notice;
    QLabel* site;
};
DialogFooter makeDialogFooter(const AppContext& context, QWidget* parent);

// The foot of a configuration dialog: in row `row` the default button BitBtn1 with `confirmText`
// (columns 1-2) and BitBtn2 "取消(&C)", which rejects `dialog` (columns 4-5), both two rows high;
// three rows below them the footer. The caller connects the confirm button.
struct DialogButtons {
    QPushButton* confirm;
    QPushButton* cancel;
};
DialogButtons addDialogFoot(QDialog* dialog, const AppContext& context, QWidget* panel, QGridLayout* grid, int row,
                            const QString& confirmText);

} // namespace muhe
