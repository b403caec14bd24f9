/*
 * Walks from a file up to the root and reports the first place whose owner or mode bits let others
 * in. The path is checked as written and, if that differs, again with its links resolved, because
 * both chains of folders decide which file is reached.
 */
#include "platform/replaceablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace muhe {

namespace {

// The file at the absolute, clean `path` and every folder above it, looked at without following
// a link at the end.
std::optional<ReplaceablePlace> replaceableAlong(const QString& path)
{
    const uid_t self = ::geteuid();
    for (QString current = path;; current = QFileInfo(current).path()) {
        struct stat status {};
        if (::lstat(QFile::encodeName(current).constData(), &status) != 0)
            return ReplaceablePlace{current, QStringLiteral("cannot be looked at: ") + qt_error_string(errno)};
        if (status.st_uid != self && status.st_uid != 0)
            return ReplaceablePlace{current, QStringLiteral("belongs to another user (uid %1)").arg(status.st_uid)};
        // Linux shows mode 0777 for a link whatever its target, so for a link only the owner
        // counts.
        const bool link = S_ISLNK(status.st_mode);
        const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
        if (!link && !sticky && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return ReplaceablePlace{current, QStringLiteral("may be written by others (mode %1)")
                                                 .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'))};
        // The root is examined before the walk ends here; its parent is "/" again, so without this
        // test the loop would not stop.
        if (current == QLatin1String("/"))
            return std::nullopt;
    }
}

} // namespace

std::optional<ReplaceablePlace> replaceableByOthers(const QString& path)
{
    const QFileInfo file(path);
    const QString written = QDir::cleanPath(file.absoluteFilePath());
    if (auto place = replaceableAlong(written))
        return place;
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty())
        return ReplaceablePlace{written, QStringLiteral("does not exist")};
    return canonical == written ? std::nullopt : replaceableAlong(canonical);
}

} // namespace muhe
