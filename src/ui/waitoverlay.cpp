/*
 * Lays a nearly transparent child over a host widget to take its mouse and key input, and shows a
 * box with a busy indicator and a message followed by running dots. showWaitLoading() drives it:
 * it switches the main menus, deletes the overlay shown before and, for a show, builds a new one,
 * starts its animation and gives it the focus. A single shared pointer holds the current overlay.
 * An event filter on the host keeps the cover at the host's size and on top of its children.
 */
#include "ui/waitoverlay.h"

#include "ui/busyindicator.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace muhe {

namespace {

const QColor kBoxColour(0x64, 0x95, 0xED); // cornflower blue
const QColor kVeil(0xF0, 0xF0, 0xF0, 8);   // nearly invisible, but it takes the mouse
constexpr int kCornerRadius = 10;          // corners of 20 x 20
constexpr int kDotMs = 500;
constexpr int kPanelWidth = 450; // the blue box within the designed size
constexpr int kPanelHeight = 180;

// A QPointer turns null when the host deletes the overlay as its child, so the delete in
// showWaitLoading() cannot hit it a second time.
QPointer<WaitOverlay>& shownOverlay()
{
    static QPointer<WaitOverlay> overlay;
    return overlay;
}

// Called with 3, this reaches the entries of the menu bar, the items of their menus and the items
// of one level of submenus; at 1 it goes no deeper.
void setLevelsEnabled(const QList<QAction*>& actions, bool enabled, int levelsLeft)
{
    for (QAction* action : actions) {
        action->setEnabled(enabled);
        if (levelsLeft > 1 && action->menu())
            setLevelsEnabled(action->menu()->actions(), enabled, levelsLeft - 1);
    }
}

} // namespace

// The overlay covers only its host, so menu bars outside the host have to be switched separately.
void WaitOverlay::setMainMenusEnabled(bool enabled)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* mainWindow = qobject_cast<QMainWindow*>(window);
        if (!mainWindow)
            continue;
        for (QMenuBar* menuBar : mainWindow->findChildren<QMenuBar*>())
            setLevelsEnabled(menuBar->actions(), enabled, 3);
    }
}

void WaitOverlay::showWaitLoading(QWidget* host, bool show, const QString& text)
{
    setMainMenusEnabled(!show);
    // A caller pairs each show with a hide; a second show replaces the first overlay.
    delete shownOverlay().data();
    // A hide ends here, with the menus on again and the old overlay deleted; it needs no host.
    if (!show || !host)
        return;
    auto* overlay = new WaitOverlay(host);
    shownOverlay() = overlay;
    overlay->setText(text);
    overlay->startAnimation();
    overlay->show();
    overlay->raise();
    // Keys go to the widget with the focus, so without this the field under the overlay would go
    // on taking input.
    overlay->setFocus(Qt::OtherFocusReason);
}

WaitOverlay* WaitOverlay::current()
{
    return shownOverlay().data();
}

WaitOverlay::WaitOverlay(QWidget* host)
    : QWidget(host)
    , m_host(host)
    , m_box(new QWidget(this))
    , m_indicator(new BusyIndicator(m_box))
    , m_label(new QLabel(m_box))
    , m_closeButton(new QToolButton(m_box))
{
    setObjectName(QStringLiteral("Frm_WaitLoading1"));
    // No background is filled in, so the host stays visible through the veil.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_box->setObjectName(QStringLiteral("GridPanel1"));
    m_indicator->setObjectName(QStringLiteral("AID_Content"));
    m_label->setObjectName(QStringLiteral("LB_Content"));
    m_closeButton->setObjectName(QStringLiteral("SpeedButton1"));

    QFont labelFont = m_label->font();
    labelFont.setBold(true);
    labelFont.setPixelSize(16);
    m_label->setFont(labelFont);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_label->setContentsMargins(0, 0, 0, 9);
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(labelPalette);

    m_closeButton->setText(QStringLiteral("X"));
    m_closeButton->setAccessibleName(QStringLiteral("关闭"));
    m_closeButton->setToolTip(QStringLiteral("关闭"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(
        QStringLiteral("QToolButton { color: white; font-weight: bold; border: none; padding: 2px 6px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 50); border-radius: 3px; }"));
    // The button only uncovers the host; nothing here stops the work that is being waited for.
    connect(m_closeButton, &QToolButton::clicked, this, &WaitOverlay::release);

    auto* rightColumn = new QWidget(m_box);
    rightColumn->setObjectName(QStringLiteral("GridPanel2"));
    auto* rightLayout = new QVBoxLayout(rightColumn);
    rightLayout->setContentsMargins(0, 0, 6, 0);
    rightLayout->setSpacing(0);
    auto* strip = new QHBoxLayout;
    strip->addStretch();
    strip->addWidget(m_closeButton);
    auto* stripHolder = new QWidget(rightColumn);
    stripHolder->setFixedHeight(30);
    stripHolder->setLayout(strip);
    strip->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(stripHolder);
    rightLayout->addStretch();

    auto* grid = new QGridLayout(m_box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_indicator, 0, 0, 2, 1, Qt::AlignCenter);
    grid->addWidget(m_label, 0, 1, 1, 2);
    grid->addWidget(rightColumn, 0, 3, 2, 1);
    // The shares add up to 100: in a box 450 wide the label's two columns get 56 percent, or 252
    // pixels.
    const int columnStretch[] = {25, 28, 28, 19};
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, columnStretch[column]);
    grid->setRowStretch(0, 60);
    grid->setRowStretch(1, 40);
    m_indicator->setMinimumSize(24, 24);

    m_dotTimer.setInterval(kDotMs);
    connect(&m_dotTimer, &QTimer::timeout, this, &WaitOverlay::advanceDots);

    // The cover gets its size first, because centreBox() works from it and from the size of the
    // box. The box is sized only here; a later resize of the host just centres it again.
    setGeometry(host->rect());
    sizeBoxForHost();
    centreBox();
    host->installEventFilter(this);
}

WaitOverlay::~WaitOverlay()
{
    if (m_host)
        m_host->removeEventFilter(this);
}

// The width test comes second and overrides the height chosen by the first. Divisions are whole
// and come before the multiplication: a narrow host of 302 pixels gives 302 / 5 * 4 = 240.
void WaitOverlay::sizeBoxForHost()
{
    int boxWidth = kPanelWidth;
    int boxHeight = kPanelHeight;
    const QSize client = m_host->size();
    if (client.height() < kBoxHeight)
        boxHeight = client.height() / 2;
    if (client.width() < kBoxWidth) {
        boxHeight = kBoxHeight / 5 * 4;
        boxWidth = client.width() / 5 * 4;
    }
    m_box->resize(boxWidth, boxHeight);
}

void WaitOverlay::centreBox()
{
    m_box->move((width() - m_box->width()) / 2, (height() - m_box->height()) / 2);
}

QString WaitOverlay::text() const
{
    return m_label->text();
}

void WaitOverlay::setText(const QString& text)
{
    m_label->setText(text);
    setAccessibleName(text);
    m_indicator->setAccessibleName(text);
}

void WaitOverlay::startAnimation()
{
    m_indicator->start();
    m_dots.clear();
    m_dotTimer.start();
}

void WaitOverlay::advanceDots()
{
    QString message = m_label->text();
    // The dots of the last tick are still in the label and have to go before the new ones are
    // added; dots in the caller's own text go with them. A text of nothing but dots is left as it
    // is.
    message.remove(QLatin1Char('.'));
    if (message.isEmpty())
        return;
    // Runs from one dot to six and starts again at one, a round of 3 seconds at 500 ms a step.
    m_dots = m_dots.size() >= 6 ? QStringLiteral(".") : m_dots + QLatin1Char('.');
    // Set on the label directly and not through setText(), so the accessible names keep the text
    // without the running dots.
    m_label->setText(message + m_dots);
}

// The overlay is hidden, not deleted: current() still returns it until the next showWaitLoading()
// or the end of the host.
void WaitOverlay::release()
{
    setMainMenusEnabled(true);
    hide();
}

bool WaitOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The new geometry leads to resizeEvent(), which centres the box. A child added to the host
    // later would lie above the overlay, so a visible overlay raises itself again. The host still
    // gets its events, as the base class filters nothing out.
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    else if (watched == m_host && event->type() == QEvent::ChildAdded && isVisible())
        raise();
    return QWidget::eventFilter(watched, event);
}

void WaitOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kVeil);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The blue box is painted by the overlay itself at the place of m_box, which only holds the
    // widgets; as its direct child, m_box has its geometry in the same coordinates.
    box.addRoundedRect(QRectF(m_box->geometry()), kCornerRadius, kCornerRadius);
    painter.fillPath(box, kBoxColour);
}

void WaitOverlay::resizeEvent(QResizeEvent*)
{
    centreBox();
}

// An event that is not accepted would pass on to the parent, which is the host; the other mouse,
// wheel and key handlers accept theirs for the same reason.
void WaitOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void WaitOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void WaitOverlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void WaitOverlay::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

// This takes Escape as well, which could otherwise travel up to a dialog and close it.
void WaitOverlay::keyPressEvent(QKeyEvent* event)
{
    event->accept();
}

bool WaitOverlay::focusNextPrevChild(bool)
{
    return true; // Tab must not walk into the host's widgets under the overlay
}

} // namespace muhe
