/*
 * Reads a day's log file back as text lines. readDailyFile() reads the file in chunks and feeds
 * them to a DailyLineSplitter, which joins bytes into UTF-16 units and units into lines, then
 * hands each line to the caller's callback. The splitter keeps its state between chunks, so a
 * chunk may end in the middle of a unit or a line. printableLogLine() separately prepares a line
 * for display.
 */
#include "app/dailylogreader.h"

#include "app/formats.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace muhe {

namespace {

// The bytes FF FE read as one little-endian unit.
constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr qsizetype kChunkBytes = qsizetype(1) << 20;

} // namespace

DailyLineSplitter::DailyLineSplitter(LineHandler onLine)
    : m_onLine(std::move(onLine))
{}

void DailyLineSplitter::feed(const char* data, qsizetype size)
{
    // An empty chunk must leave here, since a pending odd byte would otherwise be paired with
    // data[0], which doesn't exist.
    if (size <= 0)
        return;
    constexpr qsizetype kUnits = 4096;
    char16_t units[kUnits];
    qsizetype count = 0;
    qsizetype i = 0;
    // The last chunk ended halfway through a unit: a pending 0x41 and a first byte 0x00 make
    // 0x0041, "A". Reading then goes on from index 1.
    if (m_oddByte) {
        units[count++] = static_cast<char16_t>(static_cast<unsigned char>(m_pendingByte) |
                                               (static_cast<unsigned char>(data[0]) << 8));
        m_oddByte = false;
        i = 1;
    }
    for (; i + 1 < size; i += 2) {
        units[count++] =
            static_cast<char16_t>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
        // Flushing as soon as the array is full leaves a free place for the next unit.
        if (count == kUnits) {
            takeUnits(units, count);
            count = 0;
        }
    }
    if (i < size) {
        m_pendingByte = data[i];
        m_oddByte = true;
    }
    takeUnits(units, count);
}

void DailyLineSplitter::takeUnits(const char16_t* units, qsizetype count)
{
    qsizetype start = 0;
    while (start < count) {
        const QStringView rest(units + start, count - start);
        const qsizetype end = rest.indexOf(QLatin1Char('\n'));
        const qsizetype piece = end < 0 ? rest.size() : end;
        if (!m_cutting) {
            // Never negative: a piece larger than the room fills it exactly and sets m_cutting,
            // after which nothing more is added until the line ends.
            const qsizetype room = kMaxLineUnits + 1 - m_line.size(); // +1: a CR that ends the line
            if (piece > room) {
                m_line.append(rest.left(room));
                m_cutting = true;
                ++m_cutLines;
            } else {
                m_line.append(rest.left(piece));
            }
        }
        // No line feed yet: what was gathered stays in m_line for the next call.
        if (end < 0)
            return;
        emitLine();
        start += end + 1;
    }
}

void DailyLineSplitter::emitLine()
{
    // A view into m_line, whose buffer the next line reuses; a callback that keeps the text must
    // copy it.
    QStringView line(m_line);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // The writer puts a mark before every line it appends, so marks turn up throughout the file
    // and not just at its start.
    while (line.startsWith(QChar(kByteOrderMark)))
        line = line.mid(1);
    if (line.size() > kMaxLineUnits)
        line.truncate(kMaxLineUnits);
    m_onLine(line);
    m_line.resize(0); // keeps the capacity for the next line
    m_cutting = false;
}

void DailyLineSplitter::finish()
{
    // Half a unit at the end of the file can't be decoded and is dropped.
    m_oddByte = false;
    // Hands over a last line that has no line feed; a file ending in one gives no extra empty
    // line.
    if (!m_line.isEmpty() || m_cutting)
        emitLine();
}

DailyFileRead readDailyFile(const QString& path, const std::function<bool(QStringView line)>& onLine, qint64 maxBytes)
{
    DailyFileRead result;
    const QByteArray native = QFile::encodeName(path);
    // Without following a link and without waiting on a FIFO; what is opened must be a file.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the string work below may change errno.
        const int error = errno;
        // A missing file has its own outcome and no problem text.
        if (error == ENOENT) {
            result.outcome = DailyFileRead::Outcome::Missing;
        } else {
            result.outcome =
                error == ELOOP ? DailyFileRead::Outcome::NotARegularFile : DailyFileRead::Outcome::Unreadable;
            result.problem = path + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(error));
        }
        return result;
    }
    struct stat info {};
    // Checks the descriptor and not the path, so the answer concerns the very file that was
    // opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.outcome = DailyFileRead::Outcome::NotARegularFile;
        result.problem = path + QStringLiteral("：不是普通文件");
        return result;
    }

    bool stopped = false;
    DailyLineSplitter splitter([&](QStringView line) {
        // One chunk can hold many lines, and feed() goes through all of them; once the callback
        // has returned false the rest are ignored and not counted.
        if (stopped)
            return;
        ++result.lines;
        if (!onLine(line))
            stopped = true;
    });
    std::vector<char> buffer(static_cast<size_t>(kChunkBytes));
    qint64 total = 0;
    result.outcome = DailyFileRead::Outcome::Read;
    while (!stopped) {
        // Keeps the total within maxBytes: a limit of 1,500,000 asks for 1,048,576 bytes first and
        // at most 451,424 after a full read.
        const qint64 want = std::min<qint64>(kChunkBytes, maxBytes - total);
        if (want <= 0) {
            result.outcome = DailyFileRead::Outcome::TooLarge;
            result.problem = path + QStringLiteral("：文件超过 %1 字节，只读了前面部分").arg(maxBytes);
            break;
        }
        const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(want));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.outcome = DailyFileRead::Outcome::Unreadable;
            result.problem = path + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        if (got == 0)
            break;
        total += got;
        splitter.feed(buffer.data(), got);
    }
    ::close(fd);
    // After the size limit the remainder may be only part of a line, so it isn't handed over as a
    // whole one.
    if (!stopped && result.outcome != DailyFileRead::Outcome::TooLarge)
        splitter.finish();
    result.cutLines = splitter.cutLines();
    return result;
}

QString printableLogLine(QStringView line)
{
    QString text;
    text.reserve(line.size());
    qsizetype start = 0;
    // Runs one step past the end so that the text after the last tab is added too: "a\tb" yields
    // its pieces at i = 1 and i = 3.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line.at(i) != QLatin1Char('\t'))
            continue;
        text += visibleControlCharacters(line.mid(start, i - start).toString());
        if (i < line.size())
            text += QLatin1Char('\t');
        start = i + 1;
    }
    return text;
}

} // namespace muhe
