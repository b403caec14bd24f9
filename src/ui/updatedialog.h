#pragma once

#include "tools/downloadprogress.h"
#include "tools/updatecheckresult.h"
#include "tools/updatedownloader.h"
#include "ui/widgetjob.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

namespace muhe {

class AppContext;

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

    UpdateCheck checkResult() const { return m_checkResult; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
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

    bool downloading() const;

    AppContext& m_context;
    // The check or the download, one at a time; a dialog that closes does not wait for the
    // network: its end also stops the job at its next step, which then ends alone, showing nothing.
    std::shared_ptr<UpdateDownloader> m_downloader; // the last download; kept by its thread too
    WidgetJob m_job;
    UpdateCheck m_checkResult = UpdateCheck::Failed;
    std::optional<QString> m_sha256;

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
