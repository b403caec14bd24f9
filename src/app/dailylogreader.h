#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

namespace muhe {

// Cuts the bytes of a daily file (UTF-16 little-endian, a byte-order mark before every line,
// lines ending in CR LF) into lines, fed in pieces of any size. Each line reaches `onLine`
// without its marks and its line end. The bytes come from a file anyone may have written: a
// line longer than kMaxLineUnits is cut there (the rest up to its line end is dropped and
// counted), an odd byte at the end is dropped.
class DailyLineSplitter {
public:
    // The longest line the journal writes in one piece, as the classic buffer held it.
    static constexpr qsizetype kMaxLineUnits = 65278;

    using LineHandler = std::function<void(QStringView line)>;
    explicit DailyLineSplitter(LineHandler onLine);

    void feed(const char* data, qsizetype size);
    // The last line when the file does not end in a line end.
    void finish();

    qint64 cutLines() const { return m_cutLines; }

private:
    void takeUnits(const char16_t* units, qsizetype count);
    void emitLine();

    LineHandler m_onLine;
    QString m_line;
    bool m_cutting = false; // past kMaxLineUnits: the rest of the line is dropped
    bool m_oddByte = false;
    char m_pendingByte = 0;
    qint64 m_cutLines = 0;
};

// What reading one daily file came to.
struct DailyFileRead {
    enum class Outcome { Read, Missing, NotARegularFile, TooLarge, Unreadable };
    Outcome outcome = Outcome::Missing;
    qint64 lines = 0;
    qint64 cutLines = 0;
    QString problem; // why, for a person, when not Read or Missing
};

// Reads the file line by line, never more than `maxBytes` of it (TooLarge once that much has been
// read: the lines up to there did reach `onLine`). A link, a FIFO or a device in the file's place
// is not opened. `onLine` returns false to stop early.
inline constexpr qint64 kMaxDailyFileBytes = qint64(512) << 20;
DailyFileRead readDailyFile(const QString& path, const std::function<bool(QStringView line)>& onLine,
                            qint64 maxBytes = kMaxDailyFileBytes);

// The text of a line fit for a terminal: control characters made visible, a tab left as it is.
QString printableLogLine(QStringView line);

} // namespace muhe
