#pragma once

#include "platform/httptransfer.h"
#include "tools/downloadprogress.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace muhe {

class AppContext;
class Clock;

struct UpdateDownloadResult {
    enum class Outcome {
        Ready,     // the upgrader is in place at UpgraderPath; the dialog hands over
        Cancelled, // Cancel was pressed; nothing is stored and nothing is to be shown
        Failed,    // `message` says why; nothing is stored
    };
    Outcome outcome = Outcome::Failed;
    QString message;
};

// Downloads the upgrader from UpdateFileUrl to UpgraderPath. The file is written under a
// temporary name beside UpgraderPath and only renamed into place, executable, once a whole 2xx
// answer with a body has arrived and, when the version file named one, its SHA-256 matches; so a
// cut or refused transfer never leaves a file that the exit flow would start. Something must
// vouch for the file: over https the site's verified certificate, over plain http only the
// version file's SHA-256 (without one the download is refused before it starts). A body is whole
// when it matches the SHA-256 or, without one, its announced length; a body with neither is not
// kept.
//
// NoUpgradePending of the context is the cancel flag: begin() clears it, cancel() sets it, and
// the transfer stops at its next progress step once it is set. A cancelled download stays
// cancelled, also when a later download clears the flag again: the two never race for the file.
class UpdateDownloader {
public:
    using ProgressHandler = std::function<void(const DownloadProgress&)>;
    // Writes to a file descriptor as write(2) does (the count written, or -1 with errno set).
    using FileWriter = std::function<ssize_t(int fd, const char* data, size_t size)>;

    // `sha256`: the expected hex digest from the version file, or none when it gave none.
    UpdateDownloader(AppContext& context, std::optional<QString> sha256);
    UpdateDownloader(AppContext& context, std::optional<QString> sha256, const Clock& clock);

    // On the UI thread, before the download thread starts.
    void begin();
    // On the download thread; `onProgress` runs there after every piece that arrives.
    UpdateDownloadResult run(const ProgressHandler& onProgress);
    // On the UI thread, at any time.
    void cancel();

    // For tests; the defaults are 5000 ms and 600000 ms.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds answer);
    // For tests (a disk that fills up); the default is write(2).
    void setFileWriter(FileWriter writer) { m_write = std::move(writer); }

private:
    UpdateDownloadResult fetch(const ProgressHandler& onProgress);

    AppContext& m_context;
    const std::optional<QString> m_sha256;
    const Clock& m_clock;
    HttpLimits m_limits;
    FileWriter m_write;
    std::int64_t m_startTick = 0;
    std::atomic<bool> m_cancelled{false};
};

} // namespace muhe
