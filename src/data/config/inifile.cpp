/*
 * Keeps an INI file as a list of lines and scans that list again for every lookup, so no index has
 * to follow the edits. Loading strips the byte order mark and the line endings but remembers them,
 * and content() puts them back. readString() and the writes share locate(), which finds header,
 * key and end of section in one pass. A write changes the lines in memory, then replaces the whole
 * file.
 */
#include "data/config/inifile.h"

#include "platform/smallfile.h"

#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

namespace muhe {

namespace {

bool isComment(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// The section name of a header line, or a null string when the line is not a header.
QString sectionName(const QString& trimmed)
{
    if (!trimmed.startsWith(QLatin1Char('[')))
        return QString();
    const qsizetype end = trimmed.indexOf(QLatin1Char(']'));
    if (end < 0)
        return QString();
    return trimmed.mid(1, end - 1).trimmed();
}

// The value of a key line, `equals` being the position of its '=': trimmed, one pair of
// surrounding quotes removed.
QString valueOf(const QString& trimmed, qsizetype equals)
{
    QString value = trimmed.mid(equals + 1).trimmed();
    // The spaces went first and the quotes go second, so spaces inside the quotes survive. Both
    // ends must carry the same mark, and a lone quote stays as it is.
    if (value.size() >= 2 && (value.front() == value.back()) &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Splits at the first '=', so "a=b=c" is key "a" with value "b=c". `equals` is also set when the
// name differs, so it counts only when the result is true.
bool keyMatches(const QString& trimmed, const QString& key, qsizetype* equals = nullptr)
{
    if (isComment(trimmed))
        return false;
    const qsizetype pos = trimmed.indexOf(QLatin1Char('='));
    if (pos < 0)
        return false;
    if (equals)
        *equals = pos;
    return trimmed.left(pos).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
    load();
}

IniFile IniFile::fromContent(const QByteArray& content)
{
    IniFile ini;
    ini.parse(content);
    return ini;
}

void IniFile::load()
{
    SmallFileRead file = readSmallFile(m_path);
    if (file.status == SmallFileRead::Status::Refused) {
        m_readError = QStringLiteral("%1 无法读取：%2").arg(m_path, file.problem);
        return;
    }
    parse(std::move(file.bytes));
}

QList<IniFile::Entry> IniFile::entries() const
{
    QList<Entry> found;
    QSet<QString> sectionsSeen;
    QSet<QString> keysSeen; // of the section under way
    QString section;
    // Keys above the first header are listed but marked as not read, since locate() looks for keys
    // only below a matching header.
    bool sectionCounts = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString trimmed = m_lines.at(i).trimmed();
        if (trimmed.isEmpty() || isComment(trimmed))
            continue;
        const QString name = sectionName(trimmed);
        if (!name.isNull()) {
            section = name;
            // Only the first section of a name is read.
            sectionCounts = !sectionsSeen.contains(name.toCaseFolded());
            sectionsSeen.insert(name.toCaseFolded());
            keysSeen.clear();
            found.append(Entry{section, QString(), QString(), i + 1, sectionCounts});
            continue;
        }
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue; // Windows ignores a line that is neither a header nor a key
        const QString key = trimmed.left(equals).trimmed();
        const bool first = !keysSeen.contains(key.toCaseFolded());
        keysSeen.insert(key.toCaseFolded());
        found.append(Entry{section, key, valueOf(trimmed, equals), i + 1, sectionCounts && first});
    }
    return found;
}

void IniFile::parse(QByteArray bytes)
{
    // Left in place, the mark would stand before the '[' of a header on the first line, and that
    // section would not be found.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_utf8Bom = true;
        bytes.remove(0, 3);
    }
    if (bytes.isEmpty())
        return;
    if (!bytes.contains("\r\n") && bytes.contains('\n'))
        m_newline = QStringLiteral("\n");
    m_endsWithNewline = bytes.endsWith('\n');
    // QString::fromUtf8 would drop one more mark, which the file keeps: what is read must be
    // what is written back.
    QString text = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(bytes);
    // The last line break starts no new line: "a\r\nb\r\n" loses its final "\n", splits into "a\r"
    // and "b\r", and ends as "a" and "b". Otherwise each load and write would add an empty line.
    if (m_endsWithNewline)
        text.chop(1);
    m_lines = text.split(QLatin1Char('\n'));
    // Keep each line without its CR; it is written back with the file's own line ending.
    for (QString& line : m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
}

// lastLine moves on past the key and over comments, but not over blank lines. With "[Erp]" at 0,
// "Encrypt=off" at 1, a blank at 2 and "[Dispatch]" at 3 it ends at 1, so writeString() inserts a
// new key at 2, above the blank.
IniFile::Location IniFile::locate(const QString& section, const QString& key) const
{
    Location found;
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString trimmed = m_lines.at(i).trimmed();
        const QString name = sectionName(trimmed);
        if (!name.isNull()) {
            if (inSection)
                break; // the first section of that name is the one Windows reads
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                found.sectionLine = found.lastLine = i;
            continue;
        }
        if (!inSection || trimmed.isEmpty())
            continue;
        found.lastLine = i;
        if (found.keyLine < 0 && keyMatches(trimmed, key))
            found.keyLine = i;
    }
    return found;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    const Location at = locate(section, key);
    // A key with nothing after its '=' is found and gives empty text; the fallback is for a
    // missing key only.
    if (at.keyLine < 0)
        return fallback;
    const QString trimmed = m_lines.at(at.keyLine).trimmed();
    qsizetype equals = 0;
    keyMatches(trimmed, key, &equals);
    return valueOf(trimmed, equals);
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    bool inSection = false;
    for (const QString& line : m_lines) {
        const QString trimmed = line.trimmed();
        const QString name = sectionName(trimmed);
        if (!name.isNull()) {
            if (inSection)
                break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (!inSection || isComment(trimmed) || equals <= 0)
            continue;
        const QString key = trimmed.left(equals).trimmed();
        if (!names.contains(key, Qt::CaseInsensitive))
            names.append(key);
    }
    return names;
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const
{
    return parseInteger(readString(section, key)).value_or(fallback);
}

// The sign comes off before the prefix is looked at, so "-$10" is -16. toInt() fails on digits
// that do not fit an int, so "3000000000" gives none rather than a cut-off number.
std::optional<int> IniFile::parseInteger(QString text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    int value = 0;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// The lines change even when the save fails, so later reads on this object give the new value.
// After a refused read the lines are empty, so a caller checks readError() before writing.
bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const Location at = locate(section, key);
    if (at.keyLine >= 0) {
        QString& line = m_lines[at.keyLine];
        // Searched in the untrimmed line, so indentation and spacing before the '=' stay: "Soft_ID
        // = 3" set to 7 becomes "Soft_ID =7".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        line = line.left(equals + 1) + value;
    } else if (at.sectionLine >= 0) {
        m_lines.insert(at.lastLine + 1, key + QLatin1Char('=') + value);
    } else {
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(key + QLatin1Char('=') + value);
        m_endsWithNewline = true;
    }
    return save();
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

QByteArray IniFile::content() const
{
    QString text = m_lines.join(m_newline);
    if (m_endsWithNewline)
        text += m_newline;
    QByteArray bytes = text.toUtf8();
    if (m_utf8Bom)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

bool IniFile::save() const
{
    if (m_path.isEmpty())
        return false;
    // QSaveFile puts the new file in place only at commit(), so a failed write leaves the old one
    // whole. commit() also reports an earlier write error, which is why the result of write() is
    // not tested.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content());
    return file.commit();
}

} // namespace muhe
