/*
 * Collects a SQL Server login in a borderless window and has ConnectDatabase try it on another
 * thread. Showing the window fills the product list and reads the stored product number; then, by
 * launch mode, it either copies the context's login into the fields or starts an attempt at once.
 * The attempt reaches the fields, messages and overlay through AttemptLink, which runs its tasks
 * against the dialog while that exists. done() sets m_closed and publishAndClose() checks it, so
 * that nothing is published for a dialog already closed.
 */
#include "ui/databasedialog.h"

#include "app/appcontext.h"
#include "data/config/localconfig.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/datamodule.h"
#include "ui/dialoglayout.h"
#include "ui/enterkeywalk.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"
#include "ui/waitoverlay.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace muhe {

namespace {

constexpr int kWidth = 694;
constexpr int kHeight = 518;
constexpr int kPictureWidth = 388;
constexpr int kPanelWidth = kWidth - kPictureWidth;
constexpr int kDropDownRows = 20;
constexpr int kEdge = 1; // the frame that sets the borderless dialog off from what lies behind it
const QColor kEdgeColour(0x80, 0x80, 0x80);
const QList<int> kRowHeights{30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 10, 40, 40, 10};

// Our names for the ERP products whose databases the program serves, by product number.
const QList<std::pair<int, const char16_t*>>& products()
{
    // productIds() and fillProducts() both walk this list in order, so a position among the ids is
    // also the row in the product box. showEvent() relies on that.
    static const QList<std::pair<int, const char16_t*>> list{
        {65, u"沐禾商贸管理系统"},  {92, u"沐禾工业ERP"}, {112, u"沐禾服装鞋业ERP"}, {120, u"沐禾医药GSP"},
        {122, u"沐禾连锁零售系统"}, {220, u"沐禾财务云"}, {222, u"沐禾集团管控平台"}};
    return list;
}

// Product 65 gives KEL65_System.
QString defaultDatabaseName(int productId)
{
    return QStringLiteral("KEL") + QString::number(productId) + QStringLiteral("_System");
}

// An empty hint clears an earlier one. Widgets other than line edits get the tool tip alone.
void setHints(QWidget* edit, const QString& hint)
{
    edit->setToolTip(hint);
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->setPlaceholderText(hint);
}

// The text and caret of an editable combo box belong to its inner line edit, so that is the one to
// adjust. A combo box without one only receives the focus.
void focusAtEnd(QWidget* field)
{
    field->setFocus(Qt::OtherFocusReason);
    QLineEdit* line = qobject_cast<QLineEdit*>(field);
    if (auto* combo = qobject_cast<QComboBox*>(field))
        line = combo->lineEdit();
    if (line) {
        line->deselect();
        line->setCursorPosition(int(line->text().size()));
    }
}

} // namespace

// The attempt's way to the dialog, through its job's link: once the dialog is gone, nothing.
class DatabaseDialog::AttemptLink final : public ConnectDatabaseUi {
public:
    // The link is kept by reference, so this object must not outlive the job function that was
    // handed it; startAttempt() creates it on that function's stack.
    explicit AttemptLink(const WidgetJob::Link& link)
        : m_link(link)
    {}

    void showWaitLoading(bool show) override
    {
        run([show](DatabaseDialog& dialog) {
            WaitOverlay::showWaitLoading(&dialog, show, show ? dialog.m_context.ConnectingText : QString());
        });
    }
    // If the dialog is gone the task does not run: the result is null and `error` keeps whatever
    // it held.
    ConnectionRegistry* createDataModule(QString* error) override
    {
        ConnectionRegistry* registry = nullptr;
        run([&](DatabaseDialog& dialog) { registry = dialog.createDataModule(error); });
        return registry;
    }
    void fillFields(const ErpLogin& login) override
    {
        run([&login](DatabaseDialog& dialog) { dialog.fillFields(login); });
    }
    // Without a dialog the caller gets default-constructed inputs.
    DialogInputs inputs() override
    {
        DialogInputs inputs;
        run([&inputs](DatabaseDialog& dialog) { inputs = dialog.inputs(); });
        return inputs;
    }
    void showMessage(const QString& text) override
    {
        run([&text](DatabaseDialog& dialog) { MessageBox::information(&dialog, text); });
    }
    void focusServer() override
    {
        run([](DatabaseDialog& dialog) { dialog.focusServer(); });
    }
    // An empty result means that no failure was reported, not that something was published: it is
    // also what comes back when the dialog is closed or gone.
    QString publishAndClose(const std::function<QString()>& publish) override
    {
        // Checked and published in one turn: a 取消 comes before it (and nothing is published)
        // or after the dialog has closed itself.
        QString failure;
        run([&publish, &failure](DatabaseDialog& dialog) {
            if (dialog.m_closed)
                return;
            failure = publish();
            if (failure.isEmpty())
                dialog.accept();
        });
        return failure;
    }
    bool gone() const override { return m_link.gone(); }

private:
    // Several tasks capture the caller's locals by reference and the caller reads them right
    // afterwards, so this call has to return only when the task is finished or will never run.
    void run(const std::function<void(DatabaseDialog&)>& task) { m_link.run<DatabaseDialog>(task); }

    const WidgetJob::Link& m_link;
};

const QList<int>& DatabaseDialog::productIds()
{
    static const QList<int> ids = [] {
        QList<int> list;
        for (const auto& product : products())
            list.append(product.first);
        return list;
    }();
    return ids;
}

// The owner is decided here from FirstDbCfgDialog, which done() clears. The first dialog therefore
// has no parent, and one created after it has closed gets the main window.
DatabaseDialog::DatabaseDialog(AppContext& context, DataModule& dataModule, LaunchMode launchMode, QWidget* mainWindow)
    : QDialog(context.FirstDbCfgDialog ? nullptr : mainWindow, Qt::Dialog | Qt::FramelessWindowHint)
    , m_context(context)
    , m_dataModule(dataModule)
    , m_launchMode(launchMode)
    , m_attempt(this)
{
    setObjectName(QStringLiteral("Frm_Srv_DBCfg"));
    setWindowTitle(QStringLiteral("数据库配置"));
    setFont(dialogFont());
    setFixedSize(kWidth, kHeight);
    paintBackgroundWhite(this);
    buildPicture();
    buildFields();
    // Placed before it is first shown: a window manager then maps it where it belongs, and the
    // dialog knows where it is from the start (its drop-down list, its message boxes, a drag).
    placeOnScreen();
}

// The ancestor test limits this to an overlay lying in this dialog; one that covers another window
// stays.
DatabaseDialog::~DatabaseDialog()
{
    // An attempt still running finds the dialog gone and ends by itself, without publishing
    // anything, when the server answers or its time-outs (login, then the account-set query)
    // run out. Nobody waits for it here: the window, its clock and the tray answer at once.
    // An overlay released by its "X" and left behind must not keep the main menus disabled.
    if (WaitOverlay* overlay = WaitOverlay::current(); overlay && isAncestorOf(overlay))
        WaitOverlay::showWaitLoading(this, false);
}

void DatabaseDialog::buildPicture()
{
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Image1"));
    m_picture->setGeometry(kEdge, kEdge, kPictureWidth - kEdge, kHeight - 2 * kEdge);
    m_picture->setPixmap(Pictures::picture(QStringLiteral("dbconfig-side"), QSize(kPictureWidth, kHeight)));
    // The label is one edge narrower and two edges lower than the pixmap, which is scaled to fit
    // so that the painted frame stays visible.
    m_picture->setScaledContents(true);

    m_version = new QLabel(m_picture);
    m_version->setObjectName(QStringLiteral("LB_Ver"));
    QFont versionFont = font();
    versionFont.setFamilies({QStringLiteral("STXinwei"), QStringLiteral("华文新魏"), QStringLiteral("AR PL UKai CN"),
                             QStringLiteral("Noto Serif CJK SC")});
    m_version->setFont(versionFont);
    QPalette white = m_version->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_version->setPalette(white);
    // The label has no text yet; showEvent() sets it and then adjusts the size, without which the
    // text could be cut off.
    m_version->move(8, 8);
}

void DatabaseDialog::buildFields()
{
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("GridPanel1"));
    m_panel->setGeometry(kPictureWidth, kEdge, kPanelWidth - kEdge, kHeight - 2 * kEdge);
    QGridLayout* grid = makeDialogGrid(m_panel, kPanelWidth - kEdge, kRowHeights);

    QLabel* title =
        fieldLabel(QStringLiteral("Label1"), QStringLiteral("    请您输入正确的数据库配置......"), m_panel, true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    placeControl(grid, title, 0, 0, 1, 6);

    m_smallPicture = new QLabel(m_panel);
    m_smallPicture->setObjectName(QStringLiteral("Image2"));
    m_smallPicture->setPixmap(Pictures::largeImage(2).pixmap(QSize(40, 40)));
    m_smallPicture->setAlignment(Qt::AlignCenter);
    placeControl(grid, m_smallPicture, 1, 3, 2, 1);

    // Besides placing the label in the two left columns, this records it in m_captions, which is
    // what makes a caption a handle for dragging in isDragSource().
    const auto caption = [&](const char* name, const QString& text, int row) {
        QLabel* label = fieldLabel(QString::fromLatin1(name), text, m_panel, true);
        m_captions.append(label);
        placeControl(grid, label, row, 0, 1, 2);
        return label;
    };
    QFont bold = font();
    bold.setBold(true);

    QLabel* serverLabel = caption("Label12", QStringLiteral("服   务  器："), 3);
    m_server = new QComboBox(m_panel);
    nameByLabel(serverLabel, m_server);
    m_server->setObjectName(QStringLiteral("Edit1"));
    m_server->setEditable(true);
    // Without a completer a typed server name is not extended to a similar entry, and NoInsert
    // keeps Enter from adding it to the list.
    m_server->setCompleter(nullptr);
    m_server->setInsertPolicy(QComboBox::NoInsert);
    m_server->setMaxVisibleItems(kDropDownRows);
    m_server->setFont(bold);
    m_server->lineEdit()->setPlaceholderText(QStringLiteral("*安装sql server的主机"));
    placeControl(grid, m_server, 3, 2, 1, 4);

    QLabel* productLabel = caption("Label2", QStringLiteral("软件名称："), 5);
    m_product = new QComboBox(m_panel);
    nameByLabel(productLabel, m_product);
    m_product->setObjectName(QStringLiteral("Edit5"));
    m_product->setMaxVisibleItems(kDropDownRows);
    m_product->setFont(bold);
    m_product->setPlaceholderText(QStringLiteral("*当前使用软件名称"));
    m_product->installEventFilter(this); // a double click chooses again
    // activated() comes from the user's choice and not from setCurrentIndex(), so the preselection
    // in showEvent() does not replace the database name.
    connect(m_product, &QComboBox::activated, this, &DatabaseDialog::productChosen);
    placeControl(grid, m_product, 5, 2, 1, 4);

    const auto edit = [&](const char* name, int row) {
        auto* line = new QLineEdit(m_panel);
        line->setObjectName(QString::fromLatin1(name));
        line->setFont(bold);
        placeControl(grid, line, row, 2, 1, 4);
        return line;
    };
    QLabel* databaseLabel = caption("Label5", QStringLiteral(" 数据库名："), 7);
    m_database = edit("Edit2", 7);
    nameByLabel(databaseLabel, m_database);
    QLabel* userLabel = caption("Label9", QStringLiteral("用   户  名："), 9);
    m_user = edit("Edit3", 9);
    nameByLabel(userLabel, m_user);
    setHints(m_user, QStringLiteral("*默认为sa"));
    QLabel* passwordLabel = caption("Label13", QStringLiteral("密         码："), 11);
    m_password = edit("Edit4", 11);
    nameByLabel(passwordLabel, m_password);
    m_password->setEchoMode(QLineEdit::Password);
    setHints(m_password, QStringLiteral("*sql server的登陆密码"));

    const DialogButtons buttons = addDialogFoot(this, m_context, m_panel, grid, 13, QStringLiteral("连接数据库(&O)"));
    m_connectButton = buttons.confirm;
    m_cancelButton = buttons.cancel;
    connect(m_connectButton, &QPushButton::clicked, this, &DatabaseDialog::connectClicked);

    // Enter walks the same order as the Tab chain below, which goes on to the cancel button. A
    // field added to one belongs in the other too.
    new EnterKeyWalk({m_server, m_product, m_database, m_user, m_password, m_connectButton}, this);
    setTabOrder(m_server, m_product);
    setTabOrder(m_product, m_database);
    setTabOrder(m_database, m_user);
    setTabOrder(m_user, m_password);
    setTabOrder(m_password, m_connectButton);
    setTabOrder(m_connectButton, m_cancelButton);
}

// Needs the fixed size to be set already. On a screen with 1920 by 1040 available pixels at the
// origin, the 694 by 518 frame lands at (613, 261). With neither owner nor screen it goes to (0,
// 0).
void DatabaseDialog::placeOnScreen()
{
    QRect frame(QPoint(0, 0), size());
    if (QWidget* owner = parentWidget()) {
        frame.moveCenter(owner->frameGeometry().center());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    move(frame.topLeft());
}

void DatabaseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Filling the fields again then would overwrite what the user has typed.
    if (event->spontaneous())
        return;
    // A dialog shown again after closing may publish once more.
    m_closed = false;
    m_version->setText(m_context.versionText());
    m_version->adjustSize();
    fillProducts();

    m_storedSoftId = readSoftId(m_context.AppDir);
    // A number that no entry carries selects nothing and gives no hint, as a missing one.
    const int index = int(productIds().indexOf(m_storedSoftId));
    // An index of -1 leaves the box without a selection, so its placeholder shows and inputs()
    // reports product -1.
    m_product->setCurrentIndex(index);
    setHints(m_database, index < 0 ? QString() : QStringLiteral("*默认为") + defaultDatabaseName(m_storedSoftId));
    m_showDone = true;

    // From the main window the login in use is offered for editing and nothing is tried until the
    // button is pressed. Otherwise the attempt starts by itself and puts a login into the fields
    // through fillFields().
    if (m_launchMode == LaunchMode::FromMainWindow) {
        m_server->setEditText(m_context.DbServer);
        m_user->setText(m_context.DbUser);
        m_database->setText(m_context.DbName);
        m_password->setText(m_context.DbPassword);
        focusAtEnd(m_server);
        // The window's activation, which comes later, would select the whole text again.
        QTimer::singleShot(0, this, [this] { focusAtEnd(m_server); });
        return;
    }
    startAttempt();
}

void DatabaseDialog::fillProducts()
{
    // Each non-spontaneous show fills the list, so the old entries must go first or they would
    // appear twice. The caller sets the selection afterwards.
    m_product->clear();
    for (const auto& [id, name] : products())
        m_product->addItem(QString::fromUtf16(name), id);
}

// Replaces whatever stands in the database field with the default name: choosing product 120
// writes KEL120_System. Before the first fill, or with no product selected, a double click changes
// nothing.
void DatabaseDialog::productChosen()
{
    if (!m_showDone || m_product->currentIndex() < 0)
        return;
    const QString name = defaultDatabaseName(m_product->currentData().toInt());
    m_database->setText(name);
    setHints(m_database, QStringLiteral("*默认为") + name);
    focusAtEnd(m_database);
}

void DatabaseDialog::connectClicked()
{
    // Blanks count as text here: only an empty field is refused.
    const struct {
        QWidget* field;
        QString text;
        const char16_t* message;
    } checks[] = {{m_server, m_server->currentText(), u"服务器不能为空，请重新输入！"},
                  {m_database, m_database->text(), u"数据库名不能为空，请重新输入！"},
                  {m_user, m_user->text(), u"用户名不能为空，请重新输入！"}};
    // The first empty field in the order server, database, user stops the attempt, gets the focus
    // after its message, and hides later ones. An empty password or a missing product is let
    // through to the attempt.
    for (const auto& check : checks) {
        if (!check.text.isEmpty())
            continue;
        MessageBox::information(this, QString::fromUtf16(check.message));
        check.field->setFocus(Qt::OtherFocusReason);
        return;
    }
    startAttempt();
}

bool DatabaseDialog::connectTried() const
{
    return *m_connectTried;
}

bool DatabaseDialog::attemptRunning() const
{
    return m_attempt.running();
}

// The job captures the context by reference and the tried flag by shared pointer, but not the
// dialog, which may be destroyed while the thread runs. Whatever touches a widget has to go
// through the link.
void DatabaseDialog::startAttempt()
{
    // The overlay's "X" gives the dialog back while an attempt runs; one attempt at a time. What
    // the attempt borrows from the program (the context, the registry) is why the program, at its
    // end, does not wait for it but leaves at once.
    m_attempt.start({.usesProgram = true}, [&context = m_context, launchMode = m_launchMode,
                                            tried = m_connectTried](const WidgetJob::Link& link) {
        AttemptLink ui(link);
        ConnectDatabase(context, ui, launchMode, *tried);
    });
}

void DatabaseDialog::done(int result)
{
    // Set before the base class closes the dialog, so an attempt that asks to publish from here on
    // is turned down. Accepting and rejecting both pass through here.
    m_closed = true;
    m_context.FirstDbCfgDialog = false;
    QDialog::done(result);
}

// Null means that childAt() found no child, so the press fell on the dialog itself, such as its
// edge.
bool DatabaseDialog::isDragSource(const QWidget* widget) const
{
    // The version line lies on the picture and moves with it.
    return widget == nullptr || widget == m_panel || widget == m_picture || widget == m_version ||
           widget == m_smallPicture || m_captions.contains(widget);
}

void DatabaseDialog::mousePressEvent(QMouseEvent* event)
{
    if (!isDragSource(childAt(event->position().toPoint()))) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    // When the window system takes over the move, m_dragging stays false and the move and release
    // handlers below pass their events on to QDialog.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Platforms without a window-manager move (offscreen, some compositors): moved by hand.
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void DatabaseDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    // The offset keeps the grabbed point under the cursor. Pressed at (500, 300) with the dialog
    // at (400, 200), it is (100, 100); a cursor at (520, 310) then puts the dialog at (420, 210).
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

void DatabaseDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    event->accept();
}

// Choosing again brings the default name back after the database field was edited. The event is
// passed on, so the box still handles the double click itself.
bool DatabaseDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_product && event->type() == QEvent::MouseButtonDblClick)
        productChosen();
    return QDialog::eventFilter(watched, event);
}

// `error` must not be null: it is overwritten in either case, with an empty text on success. The
// registry is returned only then, and it still belongs to the data module.
ConnectionRegistry* DatabaseDialog::createDataModule(QString* error)
{
    *error = m_dataModule.create();
    return error->isEmpty() ? &m_dataModule.registry() : nullptr;
}

void DatabaseDialog::fillFields(const ErpLogin& login)
{
    m_server->setEditText(login.server);
    m_database->setText(login.database);
    m_user->setText(login.user);
    m_password->setText(login.password);
}

// The texts are taken as typed, without trimming, and -1 stands for no product selected.
DialogInputs DatabaseDialog::inputs() const
{
    DialogInputs inputs;
    inputs.login = ErpLogin{m_server->currentText(), m_database->text(), m_user->text(), m_password->text()};
    inputs.productId = m_product->currentIndex() < 0 ? -1 : m_product->currentData().toInt();
    return inputs;
}

void DatabaseDialog::focusServer()
{
    focusAtEnd(m_server);
}

void DatabaseDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(kEdgeColour);
    // A one-pixel outline is drawn at the rectangle's full width and height, so without the
    // adjustment the right and bottom lines would fall outside. For 694 by 518 they lie at column
    // 693 and row 517. The picture and panel leave kEdge free for it.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace muhe
