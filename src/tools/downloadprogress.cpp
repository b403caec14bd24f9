/*
 * Turns byte counts and elapsed time into the text and gauge values of a download display.
 */
#include "tools/downloadprogress.h"

#include <algorithm>
#include <limits>

namespace muhe {

namespace {

int gaugeUnits(qint64 bytes)
{
    return static_cast<int>(std::clamp<qint64>(bytes, 0, std::numeric_limits<int>::max()));
}

} // namespace

DownloadProgress describeDownloadProgress(qint64 total, qint64 received, qint64 elapsedMs)
{
    // Bytes become whole kilobytes before the speed is taken: 1536000 bytes in 2500 ms are 1500K,
    // and 1500 * 1000 / 2500 gives 600K/s.
    const qint64 readKb = received / 1024;
    const qint64 speed = elapsedMs > 0 ? readKb * 1000 / elapsedMs : 0;

    DownloadProgress progress;
    progress.text = QString::number(speed) + QStringLiteral("K/s[") + QString::number(readKb) + QLatin1Char('K');
    if (total >= 0) {
        progress.text += QLatin1Char('/') + QString::number(total / 1024) + QLatin1Char('K');
        progress.gaugeMaximum = gaugeUnits(total);
    }
    progress.text += QLatin1Char(']');
    progress.gaugeValue = gaugeUnits(received);
    return progress;
}

} // namespace muhe
