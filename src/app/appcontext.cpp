/*
 * Fills the process-wide record with its start-up values and derives names, addresses and display
 * texts from them. applyStartupDefaults() has to run first: computeUpdateAddresses() and the text
 * methods read the version, site address and folder it sets. The derived strings are stored, so a
 * later change of a source field doesn't reach them until they are computed again.
 */
#include "app/appcontext.h"

#include "app/formats.h"

#include <QDir>

namespace muhe {

namespace {
const auto kUpdatePath = QStringLiteral("/down/upload/soft/x64/");

// The platform this build runs on, as the version text ends: "Linux64位" here.
QString buildPlatformText()
{
#if defined(Q_OS_WIN)
    const auto system = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    const auto system = QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    const auto system = QStringLiteral("Linux");
#else
    const auto system = QStringLiteral("Unix");
#endif
    // QT_POINTER_SIZE counts bytes, so a 64-bit build gives 8 * 8 = 64.
    return system + QString::number(QT_POINTER_SIZE * 8) + QStringLiteral("位");
}
} // namespace

QString makeInstanceStamp(const QDateTime& now, const QUuid& guid)
{
    QString guidPart;
    if (!guid.isNull())
        guidPart = guid.toString(QUuid::Id128).toUpper().left(19);
    // For 2026-06-15 09:05:07.042 the stamp starts "20260615_090507042_"; the second underscore
    // stays even when the GUID part is empty.
    return now.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') + now.toString(QStringLiteral("HHmmsszzz")) +
           QLatin1Char('_') + guidPart;
}

void AppContext::applyStartupDefaults(const QString& appDir, const QDateTime& now, const QUuid& guid)
{
    VerMarkS = 1;
    VerMarkA = 1;
    BuildNo = 2026061501;
    ProductVersion = 1.4;
    ServiceState = kServiceOff;
    CurSysInfoId = 0;
    AccountCursor = 0;
    GwType = 0;
    FirstDbCfgDialog = true;
    ErpLoginOk = false;

    DbServer = QStringLiteral(".");
    DbName = QString();
    DbUser = QStringLiteral("sa");
    DbPassword = QString();

    AppDir = QDir::cleanPath(appDir);

    InstanceStamp = makeInstanceStamp(now, guid);
    // Reads ProductVersion, so it has to come after that assignment; the three names below also
    // need InstanceStamp already set.
    const QString version = shortVersion();
    LocalCfgDefName = InstanceStamp + QStringLiteral("_Pool_Srv_DBCfg_") + version;
    SysDbDefName = InstanceStamp + QStringLiteral("_Pool_Srv_SysDB_") + version;
    AccountDefPrefix = InstanceStamp + QStringLiteral("_Pool_Srv_ActDB_") + version + QLatin1Char('_');

    ConnectingText = QStringLiteral("正在连接数据库，请稍候......");
    NoticeShort = QStringLiteral("沐禾软件 · 技术支持");
    NoticeLong = QStringLiteral("沐禾短信助理为沐禾ERP发送短信。如需帮助，请访问官方网站或联系您的服务商。");
    // Puts the build's constants back, so a value from config.ini has to be applied after this
    // call.
    SiteUrl = QStringLiteral(MUHE_SITE_URL);
    GatewayUrl = QStringLiteral(MUHE_GATEWAY_URL);
    TimeServer = QStringLiteral(MUHE_TIME_SERVER);
    ProductTitle = QStringLiteral("沐禾短信助理");
    EditionName = QStringLiteral("通用版");
}

void AppContext::computeUpdateAddresses()
{
    // kUpdatePath brings its own slashes at both ends; version 1.4 gives a base ending in
    // "/x64/1.4".
    const QString base = SiteUrl + kUpdatePath + shortVersion();
    UpdateFileUrl = base + QStringLiteral("/c/cltupdate.exe");
    UpdateInfoUrl = base + QStringLiteral("/c/clt.ini");
    UpgraderPath = AppDir + QStringLiteral("/KelUpgrader");
}

QString AppContext::applicationTitle() const
{
    return ProductTitle + formatShortestDecimal(ProductVersion);
}

QString AppContext::shortVersion() const
{
    return formatOneDecimal(ProductVersion);
}

QString AppContext::versionText() const
{
    return QStringLiteral("V") + shortVersion() + QStringLiteral("(Build") + QString::number(BuildNo) +
           QLatin1Char(')') + EditionName + QStringLiteral("[A") + QString::number(VerMarkA) + QStringLiteral("-S") +
           QString::number(VerMarkS) + QLatin1Char(']') + buildPlatformText();
}

} // namespace muhe
