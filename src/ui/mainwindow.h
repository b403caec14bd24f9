#pragma once

#include "dispatch/journal.h"
#include "tools/sntpclient.h"
#include "tools/upgraderhandoff.h"
#include "ui/serviceglance.h"
#include "ui/widgetjob.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolButton;

namespace muhe {

class AppContext;
class AutoStart;
class Clock;
class ClockRefreshCommand;
class ClockSetter;
class ConnectionRegistry;
class DispatchService;
class HistoryWindow;
class JournalFilter;
class JournalModel;
class JournalView;
class MainThreadHandOver;
class ServiceUi;
class UpdateDialog;
class WindowServiceUi;

// The main window: the service switch and three command buttons, the event list, the status bar
// with start time, running time, account set and service state, the main menu, and the tray
// icon. It owns the dispatch service. Closing or minimizing it hides it to the tray (or, when the
// desktop has no tray, minimizes it to the task bar); only the exit commands end the program,
// through the exit flow.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // What the window does to the world outside; tests replace them.
    struct Options {
        bool trayAvailable = false;
        std::function<void()> endApplication; // after the exit flow
        ProgramStarter startProgram;          // the waiting upgrader
        // 开机启动: the autostart folder; empty, the entry can never be switched.
        QString autoStartFolder;
        // 刷新电脑时间: what sets the clock (none: the refresh always fails) and how long the
        // time server (AppContext::TimeServer) has to answer.
        std::shared_ptr<ClockSetter> clockSetter;
        std::chrono::milliseconds timeServerTimeout = kTimeServerTimeout;
        // Where the window keeps its size and place, its column widths and its sort (the user's
        // settings, not config.ini); empty: nothing is kept.
        QString settingsFile;
        // A desktop notification (title, text); none: through the tray icon.
        std::function<void(const QString&, const QString&)> notify;
    };
    // The tray as the desktop offers it, QCoreApplication::exit, a detached upgrader, the
    // machine-wide autostart folder, the system clock and the user's settings file.
    static Options defaultOptions();
    static QString defaultSettingsFile();

    MainWindow(AppContext& context, ConnectionRegistry& registry, Clock& clock, Options options,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The service's way in (main thread only). Rows come oldest first.
    void addJournalRow(const JournalRow& row);
    void addJournalRows(const std::vector<JournalRow>& rows);
    void setAccountPanel(const QString& text);
    void setStatePanel(const QString& text);
    void showWaitLoading(const QString& text);
    void hideWaitLoading();

    bool serviceOn() const { return m_serviceOn; }
    DispatchService& service() { return *m_service; }
    ServiceUi& serviceUi();
    JournalModel& journalModel() { return *m_model; }

    // The running-time clock: panel 1 from the start time to `now`.
    void setStartTime(const QDateTime& startTime) { m_startTime = startTime; }
    void refreshRunTime(const QDateTime& now = QDateTime::currentDateTime());

    // The close commands (退出, 退出系统): asks, unless an upgrader waits, then runs the exit flow.
    void requestExit();
    // The exit flow without the question, for a termination request of the system.
    void exitWithoutQuestion();

    // Ends every thread of the window in order; nothing waits for the main thread afterwards.
    void shutdown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFindBar(QWidget* parent);
    void showFindBar();
    void hideFindBar();
    void showCurrentRowDetail();
    void restoreSettings();
    void saveSettings() const;
    void followPalette();
    void updateTray();
    void notify(const std::optional<ServiceGlance::Notice>& notice);
    QWidget* buildButtons();
    QWidget* buildList();
    void buildStatusBar();
    void buildMenus();
    void buildTray();

    void toggleService();
    void switchService();
    void sortByColumn(int column);

    bool refusedWhileServiceOn();
    void openDatabaseConfiguration();
    void openGatewayConfiguration();
    void openUpdate();
    AutoStart autoStart() const;
    void toggleAutoStart();
    void refreshComputerClock();
    void queryBalance();
    void openFolder(const QString& path);
    void openWebSite();
    void openAbout();
    void openHistory();

    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void toggleFromTrayMenu();
    void showFromTray();
    void putAway();

    void startExitThread();
    void finishExit();

    AppContext& m_context;
    ConnectionRegistry& m_registry;
    Options m_options;

    std::unique_ptr<MainThreadHandOver> m_handOver;
    JournalModel* m_model = nullptr;
    std::unique_ptr<WindowServiceUi> m_serviceUi;
    std::unique_ptr<DispatchService> m_service;
    std::thread m_exitThread;
    std::unique_ptr<ClockRefreshCommand> m_clockRefresh;
    QPointer<UpdateDialog> m_updateDialog;
    QPointer<HistoryWindow> m_historyWindow;
    bool m_exitStarted = false;
    WidgetJob m_balanceQuery; // on the service's threads

    bool m_serviceOn = false;
    bool m_firstShowDone = false;
    int m_sortColumn = 0;
    bool m_sortAscending = true;
    bool m_sortedOnce = false; // a sort restored or clicked: kept for the next start
    QDateTime m_startTime;
    QTimer m_runTimer;

    QToolButton* m_serviceButton = nullptr;
    JournalView* m_journalView = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_startPanel = nullptr;
    QLabel* m_runTimePanel = nullptr;
    QLabel* m_accountPanel = nullptr;
    QLabel* m_statePanel = nullptr;
    QAction* m_autoStartAction = nullptr;
    QAction* m_serviceAction = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findEdit = nullptr;
    JournalFilter* m_filter = nullptr;
    QLabel* m_detail = nullptr;
    ServiceGlance m_glance;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_showWindowAction = nullptr;
};

} // namespace muhe
