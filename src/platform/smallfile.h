#pragma once

#include <QByteArray>
#include <QString>

namespace muhe {

// Files of settings and the like are small; anything larger is not what we wrote.
inline constexpr qint64 kSmallFileLimit = 1024 * 1024;

// What came of reading a small file.
struct SmallFileRead {
    enum class Status {
        Read,    // `bytes` holds the whole file
        Missing, // nothing of that name
        Refused, // there, but not read: `problem` says why
    };
    Status status = Status::Missing;
    QByteArray bytes;
    QString problem;

    bool read() const { return status == Status::Read; }
};

// Reads the regular file at `path` (through a link to one, too) whole, if it holds at most
// `limit` bytes. Whatever else has that name (a folder, a FIFO, a device such as /dev/zero, a
// socket) is refused before it is opened, and the open never waits, so that nothing a file name
// may point at can block the reader or fill its memory. A file that cannot be opened is refused
// with the system's reason.
SmallFileRead readSmallFile(const QString& path, qint64 limit = kSmallFileLimit);

// Why what is at `path` (through a link, too) is no regular file ("是 FIFO（命名管道）", ...); empty
// for a regular file and for nothing at all. For files that a library opens (SQLite), where a
// FIFO would block the first read for good.
QString whyNotARegularFile(const QString& path);

} // namespace muhe
