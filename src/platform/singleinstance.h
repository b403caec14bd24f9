#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace muhe {

// The single-instance rule: a lock named after the application title, held for the life of the
// process in the user's runtime folder. Another version has another title and is not refused.
class SingleInstance {
public:
    explicit SingleInstance(const QString& applicationTitle, const QString& folder = defaultFolder());

    // False when another living process holds the lock.
    bool tryAcquire();

    static QString defaultFolder();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace muhe
