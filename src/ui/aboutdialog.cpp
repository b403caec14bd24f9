#include "ui/aboutdialog.h"

#include "app/appcontext.h"
#include "ui/clickablelabel.h"
#include "ui/dialoglayout.h"
#include "ui/pictures.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace muhe {

namespace {

constexpr int kBannerHeight = 190;

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Shared by all value rows, so that a long text wraps inside its columns instead of widening the
// dialog.
void prepareValue(QLabel* label)
{
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setMargin(2);
}

} // namespace

QString AboutDialog::contactPhone()
{
    return QStringLiteral(MUHE_CONTACT_PHONE);
}

QString AboutDialog::contactQq()
{
    return QStringLiteral(MUHE_CONTACT_QQ);
}

QUrl AboutDialog::chatUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(MUHE_QQ_CHAT_HOST));
    url.setPath(QStringLiteral("/msgrd"));
    // The account number is the only variable part of the query, and it is the same text that the
    // QQ row shows.
    url.setQuery(QStringLiteral("v=3&uin=") + contactQq() + QStringLiteral("&site=qq&menu=yes"));
    return url;
}

AboutDialog::AboutDialog(const AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
    , m_notice(new QLabel(this))
    , m_version(new QLabel(this))
    , m_qq(new ClickableLabel(this))
    , m_webSite(new ClickableLabel(this))
{
    setObjectName(QStringLiteral("Frm_About"));
    setWindowTitle(QStringLiteral("关于我们"));
    setFont(dialogFont());
    setFixedSize(546, 358);
    paintBackgroundWhite(this);

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("Img_Banner"));
    banner->setFixedHeight(kBannerHeight);
    banner->setPixmap(Pictures::picture(QStringLiteral("about-banner"), QSize(width(), kBannerHeight)));
    banner->setScaledContents(true);

    m_notice->setObjectName(QStringLiteral("LB_CopyRight_L"));
    QFont bold = m_notice->font();
    bold.setBold(true);
    m_notice->setFont(bold);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);

    m_version->setObjectName(QStringLiteral("LB_Ver"));
    prepareValue(m_version);

    auto* phone = new QLabel(contactPhone(), this);
    phone->setObjectName(QStringLiteral("LB_Phone"));
    prepareValue(phone);
    QPalette phonePalette = phone->palette();
    phonePalette.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x80));
    phone->setPalette(phonePalette);

    m_qq->setObjectName(QStringLiteral("LB_QQ"));
    m_qq->setText(contactQq());
    prepareValue(m_qq);
    m_qq->makeLink(QStringLiteral("点击联系我们"));
    connect(m_qq, &ClickableLabel::clicked, this, &AboutDialog::openQqChat);

    m_webSite->setObjectName(QStringLiteral("LB_OfficialURL"));
    m_webSite->setText(context.SiteUrl);
    prepareValue(m_webSite);
    m_webSite->makeLink(QStringLiteral("访问官方网站"));
    connect(m_webSite, &ClickableLabel::clicked, this, &AboutDialog::openWebSite);

    auto* rows = new QWidget(this);
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(12, 0, 12, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    grid->setRowMinimumHeight(0, 5);
    grid->addWidget(m_notice, 1, 0, 1, 3);
    grid->addWidget(captionLabel(QStringLiteral("版本："), rows), 2, 0);
    grid->addWidget(m_version, 2, 1, 1, 2);
    grid->addWidget(captionLabel(QStringLiteral("联系电话："), rows), 3, 0);
    grid->addWidget(phone, 3, 1, 1, 2);
    grid->addWidget(captionLabel(QStringLiteral("QQ："), rows), 4, 0);
    grid->addWidget(m_qq, 4, 1, 1, 2);
    grid->addWidget(captionLabel(QStringLiteral("官方网站："), rows), 5, 0);
    grid->addWidget(m_webSite, 5, 1, 1, 2);
    for (int row = 1; row <= 5; ++row)
        grid->setRowMinimumHeight(row, 30);
    grid->setColumnStretch(0, 30);
    grid->setColumnStretch(1, 35);
    grid->setColumnStretch(2, 35);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(banner);
    layout->addWidget(rows);
    layout->addStretch();
}

void AboutDialog::showEvent(QShowEvent* event)
{
    // Read here and not in the constructor, so that a dialog shown again picks up changes in the
    // context.
    m_notice->setText(m_context.NoticeLong);
    m_version->setText(m_context.versionText());
    QDialog::showEvent(event);
}

void AboutDialog::openQqChat()
{
    // Copied first, so the number is at hand for pasting even when no browser opens.
    QGuiApplication::clipboard()->setText(m_qq->text());
    QDesktopServices::openUrl(chatUrl());
}

void AboutDialog::openWebSite()
{
    QGuiApplication::clipboard()->setText(m_webSite->text());
    QDesktopServices::openUrl(QUrl(m_context.SiteUrl));
}

} // namespace muhe
