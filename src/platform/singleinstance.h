#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace muhe {

// The single-instance rule: a lock named after the application title, held for the life of the
// process in a folder that only this user may write, so that no other user can hold it for us or
// leave a file in its place. Another version has another title and is not refused.
class SingleInstance {
public:
    explicit SingleInstance(const QString& applicationTitle, const QString& folder = defaultFolder());

    // False when another living process holds the lock.
    bool tryAcquire();

    // The user's runtime folder; without one (a service started by the system), a folder of ours
    // in the temporary folder, "muhe-sms-<uid>", made 0700; when that name is taken by what is not
    // ours and private, one in the user's cache folder.
    static QString defaultFolder();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace muhe
