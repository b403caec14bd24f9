#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace muhe {

// A Windows-style INI file. Section and key names match without regard to case, as Windows
// does. Writing changes only the one value (or adds the key or section) and keeps every other
// line of the file, comments and line endings included, as it was.
class IniFile {
public:
    explicit IniFile(QString path);
    // The text of an INI file held in memory, with no file behind it: writes change the lines and
    // return false.
    static IniFile fromContent(const QByteArray& content);

    // The value of the first matching key, trimmed, one pair of surrounding quotes removed;
    // `fallback` when the file, section or key is missing.
    QString readString(const QString& section, const QString& key, const QString& fallback = QString()) const;
    // The key names of the section, in the file's order (the first of a repeated name only).
    QStringList keys(const QString& section) const;
    // Decimal, or hexadecimal with "$" or "0x"; `fallback` when missing or not a number.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // A value as readInteger() reads it; none when empty or not a number.
    static std::optional<int> parseInteger(QString text);

    // Sets the value and writes the file at once. Returns false when the file cannot be written.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);

    // The bytes the file holds after the last write.
    QByteArray content() const;

    // Empty when the file was read or is not there; else why a file of that name could not be
    // read (no permission, a folder, a FIFO or a device in its place, more than 1 MiB), with its
    // path. An unread file reads as empty.
    const QString& readError() const { return m_readError; }

    // What the file holds, line by line: a section header (its name, key empty), or a key of the
    // section above it with its value as readString() gives values. A key above every header has
    // an empty section. `read` tells the entries that readString() reads: the first section of a
    // name, and in it the first key of a name.
    struct Entry {
        QString section;
        QString key;
        QString value;
        int line = 0; // from 1
        bool read = true;
    };
    QList<Entry> entries() const;

private:
    struct Location {
        int sectionLine = -1; // line of the [section] header
        int lastLine = -1;    // last non-blank line belonging to the section
        int keyLine = -1;     // line of the key
    };
    IniFile() = default;
    void load();
    void parse(QByteArray bytes);
    Location locate(const QString& section, const QString& key) const;
    bool save() const;

    QString m_path;
    QString m_readError;
    QStringList m_lines;
    QString m_newline = QStringLiteral("\r\n");
    bool m_utf8Bom = false;
    bool m_endsWithNewline = true;
};

} // namespace muhe
