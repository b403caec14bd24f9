#pragma once

#include <QString>
#include <QStringList>

namespace muhe {

// A freedesktop autostart folder, the user's own by default: every entry is a file
// "<name>.desktop" whose Exec line the user's session starts at logon. A missing folder is made
// (0700, as the base directory rules ask) when the first entry is written.
class AutoStartFolder {
public:
    explicit AutoStartFolder(QString folder = defaultFolder());

    // $XDG_CONFIG_HOME/autostart, ~/.config/autostart without it. (The machine-wide
    // /etc/xdg/autostart is for the administrator and the package.)
    static QString defaultFolder();

    // Whether entries may be changed here: this process may write the folder, or make it.
    bool isWritable() const;
    bool hasEntry(const QString& name) const;
    // The value of the entry's Exec key as written (empty when there is none or it cannot be read).
    QString entryExec(const QString& name) const;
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
