#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace muhe::standin {

// A release as the stand-in update site publishes it.
struct UpdateRelease {
    QJsonValue version = 31; // 31 as a JSON number, QStringLiteral("31") as a JSON string
    QString title = QStringLiteral("2026070101");
    QString content;
    QByteArray upgrader = markingUpgrader();
    bool withSha256 = true; // the version file names the upgrader's SHA-256

    // A shell script that leaves a mark beside itself (see markPath), so that a test or the demo
    // sees that it was started.
    static QByteArray markingUpgrader();
    // The marking upgrader padded to `size` bytes; the padding lies after its end.
    static QByteArray markingUpgraderOfSize(qint64 size);
    // An upgrader size that a download shows in several steps.
    static constexpr qint64 kTwoMiB = 2097152;
};

// The update site for one build, as files under the gateway stand-in's static root: the version
// file ".../c/clt.ini" and the upgrader ".../c/cltupdate.exe" under
// "/down/upload/soft/x64/<short version>".
class UpdateSite {
public:
    explicit UpdateSite(QString root, QString shortVersion = QStringLiteral("1.4"));

    // Writes the upgrader and a version file with version, title, content and, when wanted,
    // "sha256" of the upgrader. False when a file cannot be written.
    bool publish(const UpdateRelease& release) const;
    // Replaces one file with exactly these bytes.
    bool writeVersionFile(const QByteArray& bytes) const;
    bool writeUpgrader(const QByteArray& bytes) const;

    QString versionFilePath() const;
    QString upgraderFilePath() const;

    // Where the marking upgrader leaves its mark when started from `upgraderPath`.
    static QString markPath(const QString& upgraderPath);

private:
    QString folder() const;
    bool write(const QString& path, const QByteArray& bytes) const;

    QString m_root;
    QString m_shortVersion;
};

} // namespace muhe::standin
