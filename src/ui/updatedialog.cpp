/*
 * Checks for a newer release and downloads the upgrader, both as background work on one job, and
 * shows what they report. Each show by the program starts a check; its result fills the labels and
 * decides whether the main button downloads or checks again. A download reports its progress
 * through the job's link and ends by closing the dialog with HandOff or by giving the button back.
 * The context's NoUpgradePending flag governs the closing: while it is false reject() does
 * nothing, and once it is true late progress and results are dropped.
 */
#include "ui/updatedialog.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "tools/updatechecker.h"
#include "tools/updatetexts.h"
#include "ui/dialoglayout.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"
#include "ui/releasenotesbox.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace muhe {

namespace {

constexpr int kClientWidth = 394;
constexpr int kClientHeight = 481;
constexpr int kHeaderHeight = 80;
// Columns are stretch shares that add up to 100, so at a width of 394 an 18 column gets about 71
// pixels; rows are minimum heights in pixels. buildBody() counts 7 columns and 14 rows by hand, so
// a changed array needs its loop changed too.
constexpr int kColumnPercents[] = {5, 18, 18, 18, 18, 18, 5};
constexpr int kRowHeights[] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 10, 40, 30, 40, 10};

const QColor kGreen(0x00, 0x80, 0x00);

void setBold(QWidget* widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Cells of the grid have the sizes of the grid, not of what they hold.
template <typename Widget> Widget* cell(Widget* widget)
{
    // An Ignored policy makes the layout disregard the size hint, so a long title cannot push its
    // column beyond its share.
    widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return widget;
}

// Plain text: the version file's title and the download's texts come from the update site.
QLabel* label(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The format is set before the text, so that the text is at no time examined as possible rich
    // text, as the label's default format would do.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

UpdateDialog::UpdateDialog(AppContext& context, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
    , m_job(this)
{
    setObjectName(QStringLiteral("Frm_PC_UpdateVer"));
    setWindowTitle(QStringLiteral("在线升级"));
    setAttribute(Qt::WA_WindowPropagation); // the owner's font
    setFixedSize(kClientWidth, kClientHeight);
    paintBackgroundWhite(this);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedHeight(2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(separator);
    layout->addWidget(buildBody(), 1);

    // The flag belongs to the context and not to the dialog, so it is set for each new dialog; a
    // false left from before would make reject() ignore Escape with no download running.
    context.NoUpgradePending = true;
}

UpdateDialog::~UpdateDialog()
{
    // A download that nobody will see finish must not leave an upgrader for the exit flow.
    if (downloading())
        m_downloader->cancel();
}

// The job runs checks as well as downloads, and the pointer tells them apart: startCheck() clears
// it. After a finished download it stays set, so the job has to be asked too.
bool UpdateDialog::downloading() const
{
    return m_job.running() && m_downloader;
}

QWidget* UpdateDialog::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("Panel_Top"));
    header->setFixedHeight(kHeaderHeight);

    auto* smallImage = label(QStringLiteral("Img_Small"), QString(), header);
    smallImage->setPixmap(Pictures::applicationIcon().pixmap(32, 32));
    smallImage->setFixedWidth(48);
    smallImage->setAlignment(Qt::AlignCenter);

    m_message = label(QStringLiteral("LB_Msg"), kNewerReleaseMessage.toString(), header);
    setBold(m_message);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* largeImage = label(QStringLiteral("Img_Large"), QString(), header);
    largeImage->setPixmap(Pictures::picture(QStringLiteral("update"), QSize(70, 60)));
    largeImage->setFixedWidth(90);
    largeImage->setAlignment(Qt::AlignCenter);

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    row->addWidget(smallImage);
    // The message takes what the fixed widths leave: 394 less 8 for margins, 8 for spacing, 48 and
    // 90 for the images gives 240 pixels, hence the word wrap.
    row->addWidget(m_message, 1);
    row->addWidget(largeImage);
    return header;
}

QWidget* UpdateDialog::buildBody()
{
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("GridPanel1"));
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int column = 0; column < 7; ++column)
        grid->setColumnStretch(column, kColumnPercents[column]);
    for (int row = 0; row < 14; ++row)
        grid->setRowMinimumHeight(row, kRowHeights[row]);

    m_currentVersion = cell(label(QStringLiteral("LB_OldVer"), QStringLiteral("当前版本："), body));
    m_currentVersion->setAlignment(Qt::AlignCenter);
    setBold(m_currentVersion);
    grid->addWidget(m_currentVersion, 0, 0, 1, 7);

    m_newestVersion = cell(label(QStringLiteral("LB_NewVer"), QStringLiteral("最新版本："), body));
    m_newestVersion->setAlignment(Qt::AlignCenter);
    setBold(m_newestVersion);
    setColour(m_newestVersion, QPalette::WindowText, Qt::red);
    grid->addWidget(m_newestVersion, 1, 0, 1, 7);

    auto* infoIcon = cell(label(QStringLiteral("Img_Info"), QString(), body));
    infoIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    infoIcon->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(infoIcon, 2, 0);
    m_title = cell(label(QStringLiteral("LB_Title"), QStringLiteral("升级内容："), body));
    m_title->setContentsMargins(4, 0, 0, 0);
    setBold(m_title);
    setColour(m_title, QPalette::WindowText, Qt::red);
    grid->addWidget(m_title, 2, 1, 1, 5);

    m_notes = cell(new QTextBrowser(body));
    m_notes->setObjectName(QStringLiteral("LB_Content"));
    m_notes->setReadOnly(true);
    m_notes->setUndoRedoEnabled(false); // shown, never edited: no undo record of the formatting
    // A bar that is always there keeps the text width the same for short and long notes.
    m_notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Links open in the browser, never inside the box.
    m_notes->setOpenLinks(false);
    m_notes->setOpenExternalLinks(false);
    // With both link settings off the browser widget only reports a click, which makes this
    // handler the one place where an address is opened.
    connect(m_notes, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { QDesktopServices::openUrl(url); });
    // Rows 3 to 7 give the notes 150 pixels in height; the outer columns 0 and 6 stay free as side
    // margins.
    grid->addWidget(m_notes, 3, 1, 5, 5);

    m_gauge = cell(new QProgressBar(body));
    m_gauge->setObjectName(QStringLiteral("PB_Progress"));
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    // Hidden until showDownloading(); nothing moves when it appears, because the row takes its
    // height from the grid.
    m_gauge->hide();
    grid->addWidget(m_gauge, 8, 1, 1, 3);
    m_progress = cell(label(QStringLiteral("LB_Progress"), QString(), body));
    m_progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setColour(m_progress, QPalette::WindowText, kGreen);
    grid->addWidget(m_progress, 8, 4, 1, 2);

    m_mainButton = cell(new QPushButton(kUpgradeCaption.toString(), body));
    m_mainButton->setObjectName(QStringLiteral("BitBtn1"));
    m_mainButton->setIcon(Pictures::applicationIcon());
    setBold(m_mainButton);
    setColour(m_mainButton, QPalette::ButtonText, Qt::red);
    m_mainButton->setDefault(true);
    connect(m_mainButton, &QPushButton::clicked, this, &UpdateDialog::mainButtonClicked);
    grid->addWidget(m_mainButton, 10, 1, 1, 2);

    auto* cancelButton = cell(new QPushButton(QStringLiteral("取消(&C)"), body));
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Without auto-default this button does not take over the default role when it gets the focus,
    // so Enter still goes to the main button.
    cancelButton->setAutoDefault(false);
    // Connected to cancel() and not to reject(), which would do nothing during a download.
    connect(cancelButton, &QPushButton::clicked, this, &UpdateDialog::cancel);
    grid->addWidget(cancelButton, 10, 4, 1, 2);

    const DialogFooter footer = makeDialogFooter(m_context, body);
    grid->addWidget(cell(footer.notice), 12, 1, 1, 2);
    grid->addWidget(cell(footer.site), 12, 3, 1, 3);
    return body;
}

void UpdateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not start another check.
    if (!event->spontaneous())
        startCheck();
}

void UpdateDialog::reject()
{
    // Escape and the window manager's close (which QDialog turns into reject) do not end a
    // download; 取消 does.
    if (!m_context.NoUpgradePending)
        return;
    QDialog::reject();
}

void UpdateDialog::cancel()
{
    // The download stops at its next step and never puts its file in place.
    if (downloading())
        m_downloader->cancel();
    // The flag is set before the dialog closes, so that a progress report or result still on its
    // way returns at once in showProgress() or finishDownload().
    m_context.NoUpgradePending = true;
    QDialog::reject();
}

void UpdateDialog::startCheck()
{
    // The work captures the context and not the dialog, since the dialog may be gone while the
    // work still runs; the context must therefore outlive it. The dialog is reached only through
    // the parameter of the last function.
    const bool started = m_job.start<UpdateDialog>(
        {.overlay = kCheckingText.toString(), .usesProgram = true},
        [&context = m_context](const WidgetJob::Link& link) {
            // A failure is logged and turned into an ordinary Failed result, so that
            // showCheckResult() runs in this case too and the button can offer another try.
            try {
                // The check is given a function that answers true while the dialog is there, so it
                // can stop early once the dialog has closed.
                return UpdateChecker(context).check([&link] { return !link.gone(); });
            } catch (const std::exception& error) {
                WriteErrorLog(context.AppDir, -1, -1, kUpdateCheckLogTag.toString(), QString::fromUtf8(error.what()));
                return describeCheckResult(UpdateCheck::Failed, context);
            }
        },
        [](UpdateDialog& dialog, const UpdateCheckResult& result) { dialog.showCheckResult(result); });
    // Reset only when the job took the work: a refused start must not drop the downloader of a
    // running download, which cancel() and the destructor still need. Failed stands until the new
    // result comes, so an older answer cannot lead to a download.
    if (started) {
        m_checkResult = UpdateCheck::Failed;
        m_downloader.reset();
    }
}

void UpdateDialog::showCheckResult(const UpdateCheckResult& result)
{
    m_checkResult = result.checkResult;
    // Kept for startDownload(), which passes it to the downloader.
    m_sha256 = result.sha256;
    m_newestVersion->setText(result.newestVersion);
    m_currentVersion->setText(result.currentVersion);
    m_title->setText(result.title);
    showReleaseNotes(m_notes, result.notes);
    m_message->setText(result.message);
    // A failed check leaves the button enabled or disabled as it was and changes only its caption.
    // After a failure at the first show it is thus still enabled, and a click checks again.
    if (result.checkResult != UpdateCheck::Failed)
        m_mainButton->setEnabled(result.buttonEnabled);
    m_mainButton->setText(result.buttonCaption);
}

void UpdateDialog::mainButtonClicked()
{
    if (m_checkResult == UpdateCheck::Newer)
        startDownload();
    else
        startCheck();
}

void UpdateDialog::startDownload()
{
    // This test must come before m_downloader is replaced, or a running download could no longer
    // be cancelled.
    if (m_job.running())
        return;
    m_downloader = std::make_shared<UpdateDownloader>(m_context, m_sha256);
    m_downloader->begin();
    m_job.start<UpdateDialog>(
        {.usesProgram = true},
        [downloader = m_downloader](const WidgetJob::Link& link) {
            // Sent through the same link as the progress and ahead of it, so the gauge is reset
            // before the first figures arrive.
            link.run<UpdateDialog>([](UpdateDialog& dialog) { dialog.showDownloading(); });
            // The inner function holds the progress by reference, so it must have run before this
            // callback returns; if it were queued for later, it would read an object that is gone.
            return downloader->run([&link](const DownloadProgress& progress) {
                link.run<UpdateDialog>([&progress](UpdateDialog& dialog) { dialog.showProgress(progress); });
            });
        },
        [](UpdateDialog& dialog, const UpdateDownloadResult& result) { dialog.finishDownload(result); });
}

void UpdateDialog::showDownloading()
{
    m_progress->clear();
    m_progress->show();
    // An earlier download of unknown length may have left the range at 0 to 0, so the range is set
    // again and not only the value.
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->show();
    m_mainButton->setEnabled(false);
    m_mainButton->setText(kDownloadingCaption.toString());
}

void UpdateDialog::showProgress(const DownloadProgress& progress)
{
    // Progress sent just before 取消 can still arrive after it.
    if (m_context.NoUpgradePending)
        return;
    m_progress->setText(progress.text);
    // Without a known total the gauge shows that something is going on.
    m_gauge->setRange(0, progress.gaugeMaximum);
    // A maximum of 0 gives the range 0 to 0, which QProgressBar draws as a busy bar; the value is
    // then held at 0 to stay within it.
    m_gauge->setValue(progress.gaugeMaximum > 0 ? progress.gaugeValue : 0);
}

void UpdateDialog::finishDownload(const UpdateDownloadResult& result)
{
    // After 取消 the dialog is on its way out: nothing more to show, nothing to hand over.
    if (m_context.NoUpgradePending)
        return;
    m_progress->clear();
    m_progress->hide();
    m_gauge->hide();
    m_mainButton->setText(kDownloadedCaption.toString());
    if (result.outcome == UpdateDownloadResult::Outcome::Ready) {
        // Closes through done() and so passes by reject(), which would refuse here:
        // NoUpgradePending is still false and is left so for the owner.
        done(HandOff);
        return;
    }
    if (result.outcome == UpdateDownloadResult::Outcome::Failed)
        MessageBox::information(this, result.message);
    // Reached after a failure and, without a message, after any other outcome but Ready.
    // m_checkResult is still Newer, so the next click downloads again.
    m_mainButton->setEnabled(true);
    m_mainButton->setText(kUpgradeCaption.toString());
}

} // namespace muhe
