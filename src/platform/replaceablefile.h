#pragma once

#include <QString>

#include <optional>

namespace muhe {

// Where someone other than this user (and root) could put another file in place of a file.
struct ReplaceablePlace {
    QString path;   // the file itself or a folder above it
    QString reason; // for a log
};

// Whether anyone but this user and root could change the file at `path` or put another in its
// place: the file or a folder above it belongs to another user, or may be written by its group or
// by all (a folder with the sticky bit excepted: there nobody may rename or remove what is not
// theirs). Symbolic links are followed, and the links and the folders they lie in count as well.
// None when nobody else can; a file that cannot be looked at counts as replaceable.
std::optional<ReplaceablePlace> replaceableByOthers(const QString& path);

} // namespace muhe
