#pragma once

#include <QString>

namespace muhe {

// A private temporary folder that lives as long as this process: made owner-only under a name
// that begins with `prefix` and a random part, with a lock file inside that the process holds
// (flock) until it ends, so that another process can tell the folder is in use. It goes when the
// object goes, and also when the process ends through std::quick_exit or a fatal Qt message (Qt's
// fatal messages abort, and an abort runs no destructor). A process killed outright leaves it
// behind: removeAbandoned() at the next start takes such folders away.
class ProcessTempFolder {
public:
    // `prefix` is a path such as "/tmp/muhe-sms-freetds-".
    explicit ProcessTempFolder(const QString& prefix);
    ~ProcessTempFolder();
    ProcessTempFolder(const ProcessTempFolder&) = delete;
    ProcessTempFolder& operator=(const ProcessTempFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }

    // Removes the folders of every ProcessTempFolder of this process now.
    static void removeAllNow() noexcept;

    // Removes the folders whose names begin with `prefix` that belong to this user and that no
    // living process holds, and returns how many went. A folder without a lock file (made by a
    // program that did not keep one) counts as abandoned once it has not changed for a day.
    // Links, other users' folders and anything else of that name are left alone.
    static int removeAbandoned(const QString& prefix);

private:
    void remove() noexcept;

    QString m_path;
    int m_lockFd = -1;
};

} // namespace muhe
