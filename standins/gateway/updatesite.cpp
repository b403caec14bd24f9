/*
 * Writes the two files of an update site, the version file and the upgrader, into one folder
 * derived from the root and the short version. publish() builds the version file from a release;
 * the two public writers replace a single file, and all of them end in write(), which creates the
 * folder when needed.
 */
#include "updatesite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace muhe::standin {

QByteArray UpdateRelease::markingUpgrader()
{
    // "$0" is the path the script was started by, so the mark lands where markPath() looks for it;
    // the suffix must be the same in both.
    return "#!/bin/sh\n"
           "# The stand-in upgrader: leaves a mark beside itself.\n"
           "echo started >\"$0.started\"\n";
}

QByteArray UpdateRelease::markingUpgraderOfSize(qint64 size)
{
    // The shell leaves at "exit 0" and does not run into the padding.
    const QByteArray script = markingUpgrader() + "exit 0\n";
    return script + QByteArray(size - script.size(), '#');
}

UpdateSite::UpdateSite(QString root, QString shortVersion)
    : m_root(std::move(root))
    , m_shortVersion(std::move(shortVersion))
{}

bool UpdateSite::publish(const UpdateRelease& release) const
{
    QJsonObject file;
    file.insert(QStringLiteral("version"), release.version);
    file.insert(QStringLiteral("title"), release.title);
    file.insert(QStringLiteral("content"), release.content);
    // The hash is taken over the same bytes that are written as the upgrader. When it is not
    // wanted, the member is left out rather than empty.
    if (release.withSha256)
        file.insert(
            QStringLiteral("sha256"),
            QString::fromLatin1(QCryptographicHash::hash(release.upgrader, QCryptographicHash::Sha256).toHex()));
    // The upgrader goes first: if it cannot be written, && skips the version file, so no new
    // version is announced without its upgrader.
    return writeUpgrader(release.upgrader) && writeVersionFile(QJsonDocument(file).toJson());
}

bool UpdateSite::writeVersionFile(const QByteArray& bytes) const
{
    return write(versionFilePath(), bytes);
}

bool UpdateSite::writeUpgrader(const QByteArray& bytes) const
{
    return write(upgraderFilePath(), bytes);
}

QString UpdateSite::versionFilePath() const
{
    return folder() + QStringLiteral("/clt.ini");
}

QString UpdateSite::upgraderFilePath() const
{
    return folder() + QStringLiteral("/cltupdate.exe");
}

QString UpdateSite::markPath(const QString& upgraderPath)
{
    return upgraderPath + QStringLiteral(".started");
}

QString UpdateSite::folder() const
{
    // For version "1.4" this is <root>/down/upload/soft/x64/1.4/c, the path that clients request
    // below the site's address.
    return m_root + QStringLiteral("/down/upload/soft/x64/") + m_shortVersion + QStringLiteral("/c");
}

bool UpdateSite::write(const QString& path, const QByteArray& bytes) const
{
    // Also succeeds when the folder exists, so publishing again works. It creates folder() and not
    // the parent of `path`, so `path` must lie directly in it.
    if (!QDir().mkpath(folder()))
        return false;
    QFile file(path);
    // Truncating drops the tail of a longer earlier file; a short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace muhe::standin
