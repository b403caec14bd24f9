#pragma once

#include <QString>
#include <QStringList>

namespace muhe {

// A freedesktop autostart folder, machine-wide by default: every entry is a file "<name>.desktop"
// whose Exec line the session starts at logon. The folder is never created.
class AutoStartFolder {
public:
    explicit AutoStartFolder(QString folder = defaultFolder());

    static QString defaultFolder(); // /etc/xdg/autostart

    // Whether entries may be changed here: the folder exists and this process may write it.
    bool isWritable() const;
    bool hasEntry(const QString& name) const;
    // Empty on success, else why not. The entry is replaced as a whole or not at all.
    QString writeEntry(const QString& name, const QStringList& command) const;
    QString removeEntry(const QString& name) const;

    QString entryPath(const QString& name) const;
    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
};

// The value of an Exec key that runs `command` (program and arguments) as given: an argument with
// a blank or another reserved character is quoted, "%" doubled, and the key's string escapes
// applied, as the desktop entry format prescribes.
QString desktopExecValue(const QStringList& command);

} // namespace muhe
