#include "data/sqlserver/freetdsconfig.h"

#include "data/connections/databaseerror.h"
#include "platform/processtempfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace muhe {

namespace {

constexpr auto kFileName = "/freetds.conf";

// FreeTDS ends a value at ';' or '#', folds blanks and cuts lines at 255 bytes, so only plain
// characters go into the file: nothing a server name holds can become another setting.
bool plainValue(const QString& value, QLatin1String alsoAllowed)
{
    if (value.isEmpty() || value.size() > 128)
        return false;
    for (const QChar c : value) {
        const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit && !QString(alsoAllowed).contains(c))
            return false;
    }
    return true;
}

// The folder's path goes into the file too (the authorities' files): a temporary folder whose
// name FreeTDS would misread gives way to /tmp.
QString folderPrefix()
{
    const QString temp = QDir::tempPath();
    const bool plain = temp.size() < 128 && plainValue(temp, QLatin1String("/.-_"));
    return (plain ? temp : QStringLiteral("/tmp")) + QStringLiteral("/muhe-sms-freetds-");
}

ProcessTempFolder& folder()
{
    static ProcessTempFolder dir(folderPrefix());
    return dir;
}

} // namespace

void FreeTdsConfig::prepareProcess()
{
    instance();
}

FreeTdsConfig& FreeTdsConfig::instance()
{
    static FreeTdsConfig config;
    return config;
}

FreeTdsConfig::FreeTdsConfig()
{
    // Killed processes leave their folders behind; this user's that nobody holds go first.
    ProcessTempFolder::removeAbandoned(folderPrefix());
    if (!folder().isValid())
        return;
    m_folder = folder().path();
    try {
        write();
    } catch (const DatabaseError&) {
        m_folder.clear(); // every encrypted connection then says it cannot be made
        return;
    }
    qputenv("FREETDSCONF", QFile::encodeName(m_folder + QLatin1String(kFileName)));
}

QString FreeTdsConfig::encryptedSection(const Server& server)
{
    return instance().section(server);
}

QString FreeTdsConfig::section(const Server& server)
{
    if (!plainValue(server.host, QLatin1String(".-_:")))
        throw DatabaseError(QStringLiteral("服务器名“%1”不能用于加密连接").arg(server.host));
    if (!plainValue(server.port, QLatin1String("")))
        throw DatabaseError(QStringLiteral("端口“%1”不能用于加密连接").arg(server.port));

    std::lock_guard lock(m_mutex);
    if (m_folder.isEmpty())
        throw DatabaseError(QStringLiteral("无法建立 FreeTDS 的配置文件夹"));
    QString authorities = QStringLiteral("system");
    if (!server.authoritiesPem.isEmpty()) {
        auto known = m_authorityFileOf.find(server.authoritiesPem);
        if (known == m_authorityFileOf.end()) {
            const QString path = m_folder + QStringLiteral("/ca-%1.pem").arg(++m_authorityFiles);
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(server.authoritiesPem) < 0 || !file.commit())
                throw DatabaseError(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
            known = m_authorityFileOf.emplace(server.authoritiesPem, path).first;
        }
        authorities = known->second;
    }

    QString lines = QStringLiteral("\thost = %1\n\tport = %2\n").arg(server.host, server.port);
    lines += QStringLiteral("\ttds version = 7.4\n\tencryption = require\n\tca file = %1\n"
                            "\tcheck certificate hostname = yes\n\tenable tls v1 = no\n")
                 .arg(authorities);
    const QString name =
        QStringLiteral("muhe-sms-") +
        QString::fromLatin1(QCryptographicHash::hash(lines.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    if (m_sections.emplace(name, lines).second) {
        try {
            write();
        } catch (const DatabaseError&) {
            m_sections.erase(name);
            throw;
        }
    }
    return name;
}

// Readers open the file at every connection: it is replaced whole, never seen half written.
void FreeTdsConfig::write()
{
    QString text = QStringLiteral("# Written by the Muhe SMS assistant for its encrypted connections to SQL Server.\n");
    for (const auto& [name, lines] : m_sections)
        text += QLatin1Char('[') + name + QStringLiteral("]\n") + lines;
    const QString path = m_folder + QLatin1String(kFileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw DatabaseError(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
}

} // namespace muhe
