#include "windowfixture.h"

#include "app/lingeringthreads.h"
#include "data/erp/storedlogin.h"
#include "ui/journalmodel.h"

#include <QTest>

namespace muhe::test {

WindowFixture::WindowFixture(int clockSpeedUp)
    : service(clockSpeedUp)
{}

WindowFixture::~WindowFixture()
{
    m_window.reset(); // stops the window's threads before the stand-ins go
    // A check or download that outlived its dialog still reads the context.
    if (!QTest::qWaitFor([] { return LingeringThreads::running() == 0; }, 60000))
        qFatal("a thread that outlived its window never ended");
}

void WindowFixture::open(bool trayAvailable)
{
    service.gateway.setStaticRoot(updateSite.path());
    service.app.context.SiteUrl = QStringLiteral("http://127.0.0.1:%1").arg(service.gateway.port());
    service.createDataModule();
    const QString failure = connectStoredLogin(*service.registry, service.app.context);
    if (!failure.isEmpty())
        qFatal("stored login: %s", qPrintable(failure));

    MainWindow::Options options;
    options.trayAvailable = trayAvailable;
    options.endApplication = [this] {
        ++endCalls;
        registryActiveAtEnd = service.registry->active();
        serviceShutDownAtEnd = m_window->service().isShutDown();
    };
    options.startProgram = [this](const QString& path) {
        startedPrograms << path;
        registryActiveAtStart = service.registry->active();
        startedAfterEnd = endCalls > 0;
        return startDetachedProgram(path);
    };
    options.autoStartFolder = autoStartPath;
    options.clockSetter = clockSetter;
    options.timeServerTimeout = timeServerTimeout;
    options.settingsFile = settingsFile;
    if (!trayNotifications)
        options.notify = [this](const QString& title, const QString& text) {
            notices.append(title + QLatin1Char('|') + text);
        };
    m_window = std::make_unique<MainWindow>(service.app.context, *service.registry, service.clock, options);
    m_window->service().gateway().setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(3000));
}

QAction* WindowFixture::action(const QString& name) const
{
    return m_window->findChild<QAction*>(name);
}

QString WindowFixture::panel(int index) const
{
    // A missing label reads as empty text, so a wrong index fails a comparison instead of
    // crashing.
    const auto* label = m_window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(index));
    return label ? label->text() : QString();
}

QStringList WindowFixture::column(int column) const
{
    QStringList texts;
    const JournalModel& model = m_window->journalModel();
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

int WindowFixture::rowsWithRemark(const QString& remark) const
{
    // Counts whole-text matches, so a remark that merely contains the text is left out.
    return column(JournalModel::Remark).count(remark);
}

int WindowFixture::rowsOfKind(JournalKind kind) const
{
    int count = 0;
    const JournalModel& model = m_window->journalModel();
    for (int row = 0; row < model.rowCount(); ++row)
        count += model.index(row, 0).data(JournalModel::KindRole).toInt() == static_cast<int>(kind) ? 1 : 0;
    return count;
}

} // namespace muhe::test
