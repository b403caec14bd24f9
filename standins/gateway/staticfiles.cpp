/*
 * Maps a GET target to a file under the root and returns its bytes. The path is checked twice,
 * first as decoded text and then with symbolic links resolved, and each refusal is the same 404.
 */
#include "staticfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace muhe::standin {

HttpReply serveStaticFile(const QString& root, const QByteArray& target)
{
    const HttpReply missing = HttpReply::plain(404, "not found\n");
    if (root.isEmpty())
        return missing;
    QByteArray path = target;
    const qsizetype query = path.indexOf('?');
    // Cut before decoding, so an encoded "%3F" stays part of the file name.
    if (query >= 0)
        path.truncate(query);
    // Decoding must come before cleaning: "/a/%2e%2e/b" then becomes "/b", while the other order
    // would leave the ".." in place.
    const QString relative = QDir::cleanPath(QUrl::fromPercentEncoding(path));
    if (!relative.startsWith(QLatin1Char('/')) || relative.contains(QStringLiteral("/../")) ||
        relative.endsWith(QStringLiteral("/..")))
        return missing;

    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo file(root + relative);
    const QString canonicalFile = file.canonicalFilePath();
    // The added slash makes the comparison stop at a folder name: root "/srv/site" does not match
    // "/srv/site-old/x".
    if (canonicalRoot.isEmpty() || !file.isFile() || !canonicalFile.startsWith(canonicalRoot + QLatin1Char('/')))
        return missing;
    QFile source(canonicalFile);
    if (!source.open(QIODevice::ReadOnly))
        return missing;

    HttpReply reply;
    reply.contentType = "application/octet-stream";
    reply.body = source.readAll();
    return reply;
}

} // namespace muhe::standin
