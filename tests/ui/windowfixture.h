#pragma once

#include "recordingclocksetter.h"
#include "servicefixture.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace muhe::test {

// The main window as the desktop program opens it, against the stand-ins of a ServiceFixture:
// the registry, the connection test with the stored login, then the window (not yet shown). The
// end of the program and the start of other programs are recorded instead of happening; the
// update site is the gateway stand-in (its files under updateSite), the autostart folder a
// temporary one, and the clock is set on a recording setter.
class WindowFixture {
public:
    explicit WindowFixture(int clockSpeedUp = 10);
    ~WindowFixture();

    // After the account sets and settings are in place.
    void open(bool trayAvailable = true);

    MainWindow& window() { return *m_window; }
    QAction* action(const QString& name) const;
    QString panel(int index) const;
    // Texts of one column of the list, top to bottom.
    QStringList column(int column) const;
    int rowsWithRemark(const QString& remark) const;
    int rowsOfKind(JournalKind kind) const;

    ServiceFixture service;
    int endCalls = 0;
    bool registryActiveAtEnd = true;
    bool serviceShutDownAtEnd = false; // its threads waited for before the end, off the main thread
    QStringList startedPrograms;
    bool registryActiveAtStart = true;
    bool startedAfterEnd = false;

    QTemporaryDir updateSite;
    QTemporaryDir autoStartFolder;
    QString autoStartPath = autoStartFolder.path(); // the window's autostart folder
    std::shared_ptr<RecordingClockSetter> clockSetter = std::make_shared<RecordingClockSetter>();
    std::chrono::milliseconds timeServerTimeout = kTimeServerTimeout;
    QString settingsFile;           // empty: the window keeps nothing
    QStringList notices;            // desktop notifications, "title|text"
    bool trayNotifications = false; // true: through the tray icon, as the program shows them

private:
    std::unique_ptr<MainWindow> m_window;
};

} // namespace muhe::test
