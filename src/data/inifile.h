#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

    // Sets the value and writes the file at once. Returns false when the file cannot be written.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);

    // The bytes the file holds after the last write.
    QByteArray content() const;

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
    QStringList m_lines;
    QString m_newline = QStringLiteral("\r\n");
    bool m_utf8Bom = false;
    bool m_endsWithNewline = true;
};

} // namespace muhe
