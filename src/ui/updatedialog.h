#pragma once

#include "tools/downloadprogress.h"
#include "tools/updatecheckresult.h"
#include "tools/updatedownloader.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

namespace muhe {

class AppContext;
class MainThreadHandOver;

// 在线升级: checks the update site for a newer release each time it is shown (on a thread of its
// own, under the wait overlay), shows the outcome with the release notes, and downloads the
// upgrader when a newer release exists. A finished download closes the dialog with HandOff: the
// owner then runs its exit flow, which starts the upgrader last.
//
// While an upgrader is being fetched (NoUpgradePending false) only 取消 closes the dialog; the
// window manager's close (Alt+F4) and Escape are swallowed.
class UpdateDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int HandOff = 2; // the result after a finished download

    UpdateDialog(AppContext& context, QWidget* owner);
    ~UpdateDialog() override;

    int checkResult() const { return m_checkResult; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Job { None, Checking, Downloading };

    QWidget* buildHeader();
    QWidget* buildBody();

    void startCheck();
    void showCheckResult(const UpdateCheckResult& result);
    void mainButtonClicked();
    void startDownload();
    void showDownloading();
    void showProgress(const DownloadProgress& progress);
    void finishDownload(const UpdateDownloadResult& result);
    void cancel();
    void joinWorker();

    AppContext& m_context;
    std::unique_ptr<MainThreadHandOver> m_handOver;
    std::thread m_worker; // the check or the download, one at a time
    std::atomic<bool> m_closing{false};
    Job m_job = Job::None; // main thread only
    int m_checkResult = 0;
    std::optional<QString> m_sha256;
    std::unique_ptr<UpdateDownloader> m_downloader;

    QLabel* m_message = nullptr;
    QLabel* m_currentVersion = nullptr;
    QLabel* m_newestVersion = nullptr;
    QLabel* m_title = nullptr;
    QTextBrowser* m_notes = nullptr;
    QProgressBar* m_gauge = nullptr;
    QLabel* m_progress = nullptr;
    QPushButton* m_mainButton = nullptr;
};

} // namespace muhe
