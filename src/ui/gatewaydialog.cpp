/*
 * Edits the gateway settings held in the context and stores them through DbConfigStore. The
 * constructor builds the widgets without values; showEvent fills them from the context, so text
 * dropped by cancelling is gone at the next opening. save checks the fields, writes the database
 * and publishes to the context after that write has succeeded, so a failed write leaves the
 * context as it was. The context and the registry are held by reference and must outlive the
 * dialog.
 */
#include "ui/gatewaydialog.h"

#include "app/appcontext.h"
#include "data/config/dbconfigstore.h"
#include "data/connections/databaseerror.h"
#include "ui/dialoglayout.h"
#include "ui/enterkeywalk.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace muhe {

namespace {

constexpr int kWidth = 394;
constexpr int kHeight = 511;
constexpr int kHeaderHeight = 80;
// Indexed by the row numbers in buildFields: the four fields sit in rows 1, 3, 5 and 7 with 15 px
// gaps between them, the type box covers rows 9 and 10, and the foot starts in row 12. Inserting a
// height here means renumbering the rows after it.
const QList<int> kRowHeights{30, 30, 15, 30, 15, 30, 15, 30, 15, 30, 30, 25, 30, 10, 40, 50, 10};

} // namespace

GatewayDialog::GatewayDialog(AppContext& context, ConnectionRegistry& registry, QWidget* mainWindow)
    : QDialog(mainWindow,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
    , m_registry(registry)
{
    setObjectName(QStringLiteral("Frm_Srv_SmsCfg"));
    setWindowTitle(QStringLiteral("网关配置"));
    setFont(dialogFont());
    setFixedSize(kWidth, kHeight);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setFixedHeight(2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(bevel);
    // The stretch of 1 gives the fields the height that the header and the line leave.
    layout->addWidget(buildFields(), 1);
}

QWidget* GatewayDialog::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("Panel1"));
    header->setFixedHeight(kHeaderHeight);
    paintBackgroundWhite(header);

    auto* small = new QWidget(header);
    small->setObjectName(QStringLiteral("Panel2"));
    small->setFixedWidth(36);
    auto* smallPicture = new QLabel(small);
    smallPicture->setObjectName(QStringLiteral("Img_Small"));
    smallPicture->setPixmap(Pictures::picture(QStringLiteral("gateway"), QSize(32, 32)));
    // Panel2 has no layout, so the picture is placed by hand: (80 - 32) / 2 = 24 px from the top
    // centres it, and 2 px on either side fill the width of 36.
    smallPicture->setGeometry(2, (kHeaderHeight - 32) / 2, 32, 32);

    auto* message = new QLabel(QStringLiteral("    请您输入正确的短信网关配置......"), header);
    message->setObjectName(QStringLiteral("LB_Msg"));
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    auto* large = new QLabel(header);
    large->setObjectName(QStringLiteral("Img_Large"));
    large->setPixmap(Pictures::picture(QStringLiteral("gateway-large"), QSize(80, 68)));
    large->setFixedSize(80, 68);

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(0);
    row->addWidget(small);
    // Takes the width left between the pictures, 394 - 36 - 80 - 6 = 272 px, and wraps within it.
    row->addWidget(message, 1);
    row->addWidget(large);
    return header;
}

// Sets the member pointers that showEvent and save use without a null check, so it has to run in
// the constructor.
QWidget* GatewayDialog::buildFields()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("GridPanel1"));
    paintBackgroundWhite(panel);
    QGridLayout* grid = makeDialogGrid(panel, kWidth, kRowHeights);

    // Makes one row: the caption in columns 0 and 1, the edit in columns 2 to 5, with column 6
    // left free as the right margin. The caption also becomes the edit's accessible name.
    const auto field = [&](const char* labelName, const QString& caption, const char* name, int row) {
        QLabel* label = fieldLabel(QString::fromLatin1(labelName), caption, panel, false);
        placeControl(grid, label, row, 0, 1, 2);
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(QString::fromLatin1(name));
        nameByLabel(label, edit);
        placeControl(grid, edit, row, 2, 1, 4);
        return edit;
    };
    m_account = field("Label12", QStringLiteral("短信账号："), "Edit1", 1);
    m_password = field("Label5", QStringLiteral("短信密码："), "MaskEdit2", 3);
    m_password->setEchoMode(QLineEdit::Password);
    m_accessCode = field("Label1", QStringLiteral("接入码："), "Edit2", 5);
    m_accessCode->setToolTip(QStringLiteral("软件供应商提供。"));
    // The tool tip doubles as the placeholder, so the hint can be read in the empty field without
    // hovering.
    m_accessCode->setPlaceholderText(m_accessCode->toolTip());
    m_signature = field("Label2", QStringLiteral("短信签名："), "Edit3", 7);
    m_signature->setToolTip(QStringLiteral("发送短信时自动在短信末尾加上签名。如【沐禾软件】"));
    m_signature->setPlaceholderText(m_signature->toolTip());

    QLabel* typeLabel = fieldLabel(QStringLiteral("Label9"), QStringLiteral("网关类型："), panel, false);
    placeControl(grid, typeLabel, 9, 0, 1, 2);
    auto* types = new QGroupBox(panel);
    types->setObjectName(QStringLiteral("RadioGroup1"));
    nameByLabel(typeLabel, types);
    auto* typeRow = new QGridLayout(types);
    typeRow->setContentsMargins(6, 0, 6, 0);
    auto* group = new QButtonGroup(types);
    const QString typeNames[] = {QStringLiteral("短信网关1 "), QStringLiteral("短信网关2")};
    for (int i = 0; i < 2; ++i) {
        m_types[i] = new QRadioButton(typeNames[i], types);
        // The index is the gateway type as well: showEvent checks button i when GwType equals i,
        // so the order of typeNames matters.
        group->addButton(m_types[i], i);
        typeRow->addWidget(m_types[i], 0, i);
    }
    types->setEnabled(false); // the type is shown, not chosen here
    placeControl(grid, types, 9, 2, 2, 4);

    // Cancel is already connected to reject by addDialogFoot; the confirm button is left to this
    // dialog.
    QPushButton* saveButton = addDialogFoot(this, m_context, panel, grid, 12, QStringLiteral("保存(&O)")).confirm;
    connect(saveButton, &QPushButton::clicked, this, &GatewayDialog::save);

    // Owned by the dialog, no pointer is needed. The type box is left out of the walk because it
    // is disabled.
    new EnterKeyWalk({m_account, m_password, m_accessCode, m_signature, saveButton}, this);
    return panel;
}

void GatewayDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when the window is restored.
    // Filling the fields again then would overwrite what the user has typed.
    if (event->spontaneous())
        return;
    m_account->setText(m_context.GwAccount);
    m_password->setText(m_context.GwPassword);
    m_accessCode->setText(m_context.GwAccessCode);
    m_signature->setText(m_context.GwSignature);
    // A stored type that has no button shows none and is still written back as it was.
    m_shownType = m_context.GwType;
    for (int i = 0; i < 2; ++i)
        m_types[i]->setChecked(i == m_shownType);
}

// Leaves the dialog open, with the input intact, when a field is blank or the database refuses; it
// closes after both the database and the context have the new values.
void GatewayDialog::save()
{
    // In the order of the fields on screen, so the topmost blank field is the one reported.
    const struct {
        QLineEdit* field;
        const char16_t* message;
    } checks[] = {{m_account, u"短信账号不能为空！"},
                  {m_password, u"短信密码不能为空！"},
                  {m_accessCode, u"接入码不能为空！"},
                  {m_signature, u"短信签名不能为空！"}};
    for (const auto& check : checks) {
        // Trimmed for the test alone: three blanks count as empty, while " abc " passes and keeps
        // its blanks.
        if (!check.field->text().trimmed().isEmpty())
            continue;
        MessageBox::information(this, QString::fromUtf16(check.message));
        check.field->setFocus(Qt::OtherFocusReason);
        // One message per attempt; the fields further down are checked at the next one.
        return;
    }

    // Stored exactly as typed, blanks around them included.
    const GatewaySettings settings{m_account->text(), m_password->text(), m_accessCode->text(), m_signature->text(),
                                   m_shownType};
    // A DatabaseError is shown here and ends the attempt before anything is published. Another
    // type of exception is not caught and leaves save.
    try {
        DbConfigStore(m_registry, m_context.LocalCfgDefName).saveGatewaySettings(settings);
    } catch (const DatabaseError& error) {
        MessageBox::error(this, error.message());
        return;
    }
    // Must stay behind the write: published earlier, a failed save would leave the context with
    // settings the database does not hold.
    publishGatewaySettings(m_context, settings);
    accept();
}

} // namespace muhe
