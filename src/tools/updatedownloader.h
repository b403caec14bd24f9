#pragma once

#include "http/httptransfer.h"
#include "tools/downloadprogress.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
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
// answer with a body has arrived and judgeUpgrader (tools/upgraderverdict.h) keeps it: over
// https the SHA-256 is optional, over plain http it is required (without one the download is
// refused before it starts), and a body must match its SHA-256 and never be shorter than its
// announced length; without a SHA-256 only its announced length shows it whole. So a cut,
// refused or unvouched transfer never leaves a file that the exit flow would start.
//
// NoUpgradePending of the context is the cancel flag: begin() clears it, cancel() sets it, and
// the transfer stops at its next progress step once it is set. A cancelled download never puts
// its file in place: cancel() and the last look before the rename take the same lock, so the
// file is in place before the cancel or never. A cancelled download stays cancelled, also when
// a later download clears the flag again.
class UpdateDownloader {
public:
    using ProgressHandler = std::function<void(const DownloadProgress&)>;
    // Writes to a file descriptor as write(2) does (the count written, or -1 with errno set).
    using FileWriter = std::function<ssize_t(int fd, const char* data, size_t size)>;
    // Creates and opens a file of a name made from `pathTemplate` as mkostemps(3) does (the
    // descriptor, or -1 with errno set).
    using FileCreator = std::function<int(char* pathTemplate, int suffixLength)>;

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
    // For tests (a disk that fills up); the defaults are write(2) and mkostemps(3).
    void setFileWriter(FileWriter writer) { m_write = std::move(writer); }
    void setFileCreator(FileCreator create) { m_create = std::move(create); }

private:
    UpdateDownloadResult fetch(const ProgressHandler& onProgress);

    AppContext& m_context;
    const std::optional<QString> m_sha256;
    const Clock& m_clock;
    HttpLimits m_limits;
    FileWriter m_write;
    FileCreator m_create;
    std::int64_t m_startTick = 0;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_placing; // cancel() and putting the file in place
};

} // namespace muhe
