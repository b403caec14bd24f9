/*
 * Builds the shared look of the dialogs from free functions that keep no state. A caller makes the
 * grid with makeDialogGrid, fills its rows through placeControl and finishes with addDialogFoot,
 * which puts the two buttons and the labels of makeDialogFooter into that same grid. The widgets
 * and the grid get a Qt parent that deletes them, so the returned pointers are for use, not for
 * ownership.
 */
#include "ui/dialoglayout.h"

#include "app/appcontext.h"
#include "ui/clickablelabel.h"
#include "ui/messagebox.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QUrl>

namespace muhe {

namespace {
// Adds up to 100 (7 + 5 × 18 + 3). The column numbers given to placeControl index this array, so
// another count of entries shifts the controls of the callers.
constexpr int kColumnPercents[] = {7, 18, 18, 18, 18, 18, 3};
} // namespace

void paintBackgroundWhite(QWidget* widget)
{
    // A child widget does not fill its own background by default; without this flag the changed
    // palette colour would not show.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    widget->setPalette(palette);
}

QFont dialogFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    // Pixels, because the grid's rows are in pixels too: a point size would grow with the screen's
    // DPI and could outgrow them.
    font.setPixelSize(12);
    return font;
}

QGridLayout* makeDialogGrid(QWidget* panel, int width, const QList<int>& rowHeights)
{
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    int column = 0;
    for (const int percent : kColumnPercents) {
        // The division rounds down: a width of 394 gives 27, five times 70 and 11, together 388.
        // The stretch factors share out the missing 6 px.
        grid->setColumnMinimumWidth(column, width * percent / 100);
        grid->setColumnStretch(column, percent);
        ++column;
    }
    for (int row = 0; row < rowHeights.size(); ++row) {
        grid->setRowMinimumHeight(row, rowHeights.at(row));
        grid->setRowStretch(row, 0);
    }
    grid->setRowStretch(int(rowHeights.size()), 1); // whatever height is left
    return grid;
}

void placeControl(QGridLayout* grid, QWidget* control, int row, int column, int rowSpan, int columnSpan)
{
    QSizePolicy policy = control->sizePolicy();
    // Ignored drops the width hints, so a long text cannot push its columns beyond their share.
    // The vertical policy stays as the control set it.
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    control->setSizePolicy(policy);
    grid->addWidget(control, row, column, rowSpan, columnSpan);
}

void nameByLabel(QLabel* label, QWidget* field)
{
    label->setBuddy(field);
    QString name = label->text();
    // Inner blanks go as well, since captions are padded with them; "User name:" would become
    // "Username".
    name.remove(QLatin1Char(' '));
    name.remove(QStringLiteral("："));
    name.remove(QLatin1Char(':'));
    field->setAccessibleName(name);
}

QLabel* fieldLabel(const QString& name, const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

DialogFooter makeDialogFooter(const AppContext& context, QWidget* parent)
{
    auto* notice = new ClickableLabel(parent);
    notice->setObjectName(QStringLiteral("LB_CopyRight_S"));
    notice->setText(context.NoticeShort);
    notice->setCursor(Qt::PointingHandCursor);
    QPalette grey = notice->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    notice->setPalette(grey);
    // A copy, so that the click does not reach back into the context.
    const QString noticeLong = context.NoticeLong;
    QObject::connect(notice, &ClickableLabel::clicked, parent,
                     [parent, noticeLong] { MessageBox::information(parent, noticeLong); });

    auto* site = new ClickableLabel(parent);
    site->setObjectName(QStringLiteral("LB_OfficialURL"));
    site->setText(context.SiteUrl);
    site->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    site->makeLink(QStringLiteral("点击打开官方网站"));
    const QUrl url(context.SiteUrl);
    QObject::connect(site, &ClickableLabel::clicked, parent, [url] { QDesktopServices::openUrl(url); });
    return {notice, site};
}

DialogButtons addDialogFoot(QDialog* dialog, const AppContext& context, QWidget* panel, QGridLayout* grid, int row,
                            const QString& confirmText)
{
    auto* confirm = new QPushButton(confirmText, panel);
    confirm->setObjectName(QStringLiteral("BitBtn1"));
    confirm->setDefault(true);
    placeControl(grid, confirm, row, 1, 2, 2);
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), panel);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    // Otherwise this button would take over as the default when it gets the focus.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    placeControl(grid, cancel, row, 4, 2, 2);

    const DialogFooter footer = makeDialogFooter(context, panel);
    // The grid needs a fixed row at row + 3. GatewayDialog passes 12: its buttons cover rows 12
    // and 13, its footer row 15.
    placeControl(grid, footer.notice, row + 3, 1, 1, 2);
    placeControl(grid, footer.site, row + 3, 3, 1, 3);
    return {confirm, cancel};
}

} // namespace muhe
