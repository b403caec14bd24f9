/*
 * Writes, reads and removes autostart entries, one .desktop file per name in a single folder. The
 * object keeps only the folder's path, so each call looks at the disk afresh. Writing builds the
 * command line with desktopExecValue(), makes the folder if needed and replaces the file in one
 * step. writeEntry() and removeEntry() return an error text, empty on success.
 */
#include "platform/autostartfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace muhe {

namespace {

bool needsQuotes(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // Unquoted, an empty argument would vanish between the joining spaces.
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

QString quoted(const QString& argument)
{
    QString text = QStringLiteral("\"");
    for (const QChar c : argument) {
        // These four keep a special meaning inside double quotes, so each gets a backslash.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        text += c;
    }
    return text + QLatin1Char('"');
}

// The escapes of a string value, applied by a reader before it undoes the quoting.
QString escapedStringValue(const QString& value)
{
    QString text;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            text += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            text += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            text += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            text += QStringLiteral("\\r");
        else
            text += c;
    }
    return text;
}

// Makes `path` and the folders above it that are missing, each 0700.
bool makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    // The recursion climbs until a folder exists; the root is its own parent, which stops it.
    const QString parent = QFileInfo(path).path();
    if (parent == path || !makeFolder(parent))
        return false;
    // Another process may make the folder between the check and mkdir, so EEXIST is accepted when
    // a folder is there.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(path).isDir());
}

} // namespace

// Three layers, applied in the reverse of a reader's order: percent signs, quoting, string
// escapes. The argument a$b is quoted as "a\$b" and stands in the file as "a\\$b".
QString desktopExecValue(const QStringList& command)
{
    QStringList arguments;
    for (QString argument : command) {
        // A single percent sign starts a field code in an Exec line, so 50% is written 50%%.
        argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
        arguments.append(needsQuotes(argument) ? quoted(argument) : argument);
    }
    return escapedStringValue(arguments.join(QLatin1Char(' ')));
}

AutoStartFolder::AutoStartFolder(QString folder)
    : m_folder(std::move(folder))
{}

QString AutoStartFolder::defaultFolder()
{
    // The base directory rules ignore a relative XDG_CONFIG_HOME.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as an empty string, which is not absolute either, and so leads to
    // ~/.config.
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

bool AutoStartFolder::isWritable() const
{
    // The folder, or the nearest one above it that exists: where it would be made.
    QString existing = QDir::cleanPath(QFileInfo(m_folder).absoluteFilePath());
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    // Making a file in a folder takes both write and search permission.
    return QFileInfo(existing).isDir() && ::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0;
}

bool AutoStartFolder::hasEntry(const QString& name) const
{
    return QFileInfo(entryPath(name)).isFile();
}

// Gives the first Exec value as it stands in the file, still quoted and escaped, so it can be
// compared directly with desktopExecValue(). Null when the file cannot be opened or has no such
// line.
QString AutoStartFolder::entryExec(const QString& name) const
{
    QFile file(entryPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // An entry is a few lines; anything much larger is not one of ours.
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return QString();
}

QString AutoStartFolder::writeEntry(const QString& name, const QStringList& command) const
{
    if (!makeFolder(m_folder))
        return QStringLiteral("%1 cannot be made: %2").arg(m_folder, qt_error_string(errno));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapedStringValue(name) +
                         QStringLiteral("\nExec=") + desktopExecValue(command) + QLatin1Char('\n');
    // Data goes to a temporary file that replaces the entry at commit(); a failure before that
    // leaves the old entry intact.
    QSaveFile file(entryPath(name));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return file.errorString();
    }
    // Set before commit(), so the entry has its final permissions when it appears.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.commit())
        return file.errorString();
    return QString();
}

// A missing entry is reported as an error too.
QString AutoStartFolder::removeEntry(const QString& name) const
{
    QFile file(entryPath(name));
    return file.remove() ? QString() : file.errorString();
}

// The name is used unchanged, so it has to be a valid file name without a slash.
QString AutoStartFolder::entryPath(const QString& name) const
{
    return m_folder + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

} // namespace muhe
