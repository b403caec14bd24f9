#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace muhe {

// A lock held for the life of the process: the single-instance rule's, named after the application
// title in a folder that only this user may write (so that no other user can hold it for us or
// leave a file in its place; another version has another title and is not refused), or one in the
// application folder, which two processes must not share whoever and wherever they are.
class SingleInstance {
public:
    explicit SingleInstance(const QString& applicationTitle, const QString& folder = defaultFolder());

    // False when another living process holds the lock, or when it cannot be taken at all (the
    // folder cannot be written): heldByAnother() tells the two apart.
    bool tryAcquire();
    bool heldByAnother() const;

    // The user's runtime folder; without one (a service started by the system), a folder of ours
    // in the temporary folder, "muhe-sms-<uid>", made 0700; when that name is taken by what is not
    // ours and private, one in the user's cache folder.
    static QString defaultFolder();

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace muhe
