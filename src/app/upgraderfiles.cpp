/*
 * Names the temporary files of downloads and clears away the leftovers. The template and the
 * cleanup pattern describe the same names, so they must change together.
 */
#include "app/upgraderfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace muhe {

QString upgraderPartTemplate(const QString& upgraderPath)
{
    return upgraderPath + QStringLiteral(".XXXXXX.part");
}

void removeUpgraderLeftovers(const QString& upgraderPath)
{
    // With no name the pattern would fit any file like ".abc123.part".
    if (upgraderPath.isEmpty())
        return;
    QFile::remove(upgraderPath);
    const QFileInfo upgrader(upgraderPath);
    const QString name = upgrader.fileName();
    const QRegularExpression ours(QLatin1Char('^') + QRegularExpression::escape(name) +
                                  QStringLiteral("\\.[A-Za-z0-9]{6}\\.part$"));
    const QDir folder = upgrader.absoluteDir();
    // The wildcard only narrows the listing: "ab-123" passes its six question marks, but not the
    // pattern.
    const QFileInfoList candidates =
        folder.entryInfoList({name + QStringLiteral(".??????.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& candidate : candidates) {
        if (ours.match(candidate.fileName()).hasMatch())
            QFile::remove(candidate.filePath());
    }
}

} // namespace muhe
