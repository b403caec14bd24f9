#pragma once

#include <QString>

namespace muhe {

// What the dialog shows during a download.
struct DownloadProgress {
    QString text;         // "120K/s[512K/2048K]", or "120K/s[512K]" when the total is unknown
    int gaugeMaximum = 0; // the total in bytes; 0 when unknown, which a gauge shows as busy
    int gaugeValue = 0;   // bytes received
};

// `total` is the announced length in bytes or -1; kilobytes and speed are whole numbers rounded
// towards zero. Before the first millisecond has passed there is no speed yet: 0K/s.
// The download is capped far below 2 GiB, so bytes fit the gauge.
DownloadProgress describeDownloadProgress(qint64 total, qint64 received, qint64 elapsedMs);

} // namespace muhe
