/*
 * Builds the main window and ties the dispatch service to it: rows and panel texts go to the list,
 * the status bar and the tray icon, and commands from buttons, menus and tray go back to the
 * service. The first show switches the service on, and the configuration and update commands are
 * refused while m_serviceOn is set. Closing the window only puts it away. An exit runs on its own
 * thread, which stops the service and hands the widget work to the main thread; shutdown() then
 * takes the parts down in a fixed order.
 */
#include "ui/mainwindow.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "app/formats.h"
#include "app/mainthreadhandover.h"
#include "data/config/localconfig.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/datamodule.h"
#include "dispatch/balancequery.h"
#include "dispatch/dispatchservice.h"
#include "platform/autostartfolder.h"
#include "platform/realtimeclocksetter.h"
#include "tools/autostart.h"
#include "ui/aboutdialog.h"
#include "ui/clockrefreshcommand.h"
#include "ui/databasedialog.h"
#include "ui/dialoglayout.h"
#include "ui/elidinglabel.h"
#include "ui/gatewaydialog.h"
#include "ui/historywindow.h"
#include "ui/journalfilter.h"
#include "ui/journalmodel.h"
#include "ui/journalview.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"
#include "ui/updatedialog.h"
#include "ui/waitoverlay.h"
#include "ui/windowserviceui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace muhe {

namespace {

constexpr int kClientWidth = 964;
constexpr int kClientHeight = 508;
constexpr int kMinimumWidth = 880;
constexpr int kMinimumHeight = 500;
constexpr int kButtonWidth = 90;
constexpr int kButtonRowHeight = 60;
constexpr int kPanelWidths[] = {220, 220, 180}; // the last panel takes the rest

const auto kRefusal = QStringLiteral("当前已开启服务，请先停止服务！");

// The parent owns the button, so a caller may drop the pointer. buildButtons() keeps only the
// service button, whose caption and picture change later.
QToolButton* largeButton(const QString& name, const QString& caption, int imageIndex, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setIcon(Pictures::largeImage(imageIndex));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonWidth, kButtonRowHeight);
    // In the Tab order: the keyboard reaches the switch and the dialogs as the mouse does.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// The settings for a normal run. notify is not set here; while it is empty, notify() shows its
// messages through the tray icon.
MainWindow::Options MainWindow::defaultOptions()
{
    Options options;
    options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    // exit(), not quit(): quit() first asks every window to close, and this one only hides.
    options.endApplication = [] {
        QCoreApplication::exit(0);
    };
    options.startProgram = startDetachedProgram;
    options.autoStartFolder = AutoStartFolder::defaultFolder();
    options.clockSetter = std::make_shared<RealtimeClockSetter>();
    options.settingsFile = defaultSettingsFile();
    return options;
}

// GenericConfigLocation holds no organisation or application name, so the program's own folder is
// added here.
QString MainWindow::defaultSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/muhe-sms/desktop.ini");
}

// The order of the steps matters. The model comes before the list that shows it, and the widgets
// come before the service that reports to them. m_balanceQuery is made before m_service, but its
// function reads m_service only when a job is run.
MainWindow::MainWindow(AppContext& context, ConnectionRegistry& registry, Clock& clock, Options options,
                       QWidget* parent)
    : QMainWindow(parent)
    , m_context(context)
    , m_registry(registry)
    , m_options(std::move(options))
    , m_handOver(std::make_unique<MainThreadHandOver>(this))
    , m_balanceQuery(this, [this](std::function<void()> body) { m_service->runJob(std::move(body)); })
    , m_glance(readLowBalance(context.AppDir))
{
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(context.applicationTitle());
    setWindowIcon(Pictures::applicationIcon());
    setFont(dialogFont());

    m_model = new JournalModel(readListRows(context.AppDir), this);
    m_model->setStatusIcons([](int imageIndex) { return Pictures::statusImage(imageIndex); });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildButtons());
    layout->addWidget(buildList(), 1);
    setCentralWidget(central);
    buildStatusBar();
    buildMenus();
    buildTray();

    // The service is given m_serviceUi, which is given m_handOver, so each is built before the one
    // that takes it. shutdown() stops the hand-over first and resets the service last.
    m_serviceUi = std::make_unique<WindowServiceUi>(context, *m_handOver, *this);
    m_service = std::make_unique<DispatchService>(context, *m_serviceUi, registry, clock);
    m_clockRefresh =
        std::make_unique<ClockRefreshCommand>(context, *this, m_options.clockSetter, m_options.timeServerTimeout);

    context.UpdateNo = 30;
    // An unknown state, with no value in checked, shows as unchecked. setChecked() does not emit
    // triggered, so this does not run toggleAutoStart().
    m_autoStartAction->setChecked(autoStart().sync(false).checked.value_or(false));
    m_startTime = QDateTime::currentDateTime();
    m_startPanel->setText(QStringLiteral("启动时间：") + formatDateTime(m_startTime));
    refreshRunTime(m_startTime);
    m_runTimer.setInterval(1000);
    connect(&m_runTimer, &QTimer::timeout, this, [this] { refreshRunTime(); });
    m_runTimer.start();

    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // The height is meant for the area below the menu bar, so the bar's own is added: with a bar
    // of 22, the window gets 508 + 22 = 530.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Comes after the default size and place, so that a saved geometry replaces them, and after
    // buildList(), because the saved header state goes to the list.
    restoreSettings();
    followPalette();
}

MainWindow::~MainWindow()
{
    // Done in the body, while the child widgets still exist: saveSettings() reads the list's
    // header, and the children are deleted only by the base classes.
    shutdown();
}

void MainWindow::shutdown()
{
    saveSettings();
    // No thread may wait for the main thread once it joins them: the hand-over goes first,
    // then the exit thread, then the service with its controller and worker threads.
    m_handOver->shutdown();
    // Destroying a std::thread that is still joinable ends the process through std::terminate().
    // The thread is not joinable when no exit was started.
    if (m_exitThread.joinable())
        m_exitThread.join();
    m_clockRefresh.reset();
    // Null when shutdown() runs a second time, for instance from the destructor after an earlier
    // call.
    if (m_service)
        m_service->shutDownOrEndProcess(DispatchService::kShutdownGrace, 0);
    m_service.reset();
    WaitOverlay::showWaitLoading(this, false);
}

QWidget* MainWindow::buildButtons()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("GridPanel2"));
    panel->setFixedHeight(kButtonRowHeight);
    paintBackgroundWhite(panel);

    // The face for a running service, since the first show switches it on. From then on
    // switchService() keeps the button up to date.
    const auto state = DispatchService::buttonState(true);
    m_serviceButton = largeButton(QStringLiteral("B_X_Gsxx"), state.caption, state.imageIndex, panel);
    auto* database = largeButton(QStringLiteral("B_X_Sjkpz"), QStringLiteral("数据库配置"), 2, panel);
    auto* gateway = largeButton(QStringLiteral("B_X_Wgpz"), QStringLiteral("网关配置"), 6, panel);
    auto* exit = largeButton(QStringLiteral("B_X_Tcxt"), QStringLiteral("退出"), 5, panel);
    connect(m_serviceButton, &QToolButton::clicked, this, &MainWindow::toggleService);
    connect(database, &QToolButton::clicked, this, &MainWindow::openDatabaseConfiguration);
    connect(gateway, &QToolButton::clicked, this, &MainWindow::openGatewayConfiguration);
    connect(exit, &QToolButton::clicked, this, &MainWindow::requestExit);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (QToolButton* button : {m_serviceButton, database, gateway, exit})
        row->addWidget(button);
    row->addStretch();
    return panel;
}

QWidget* MainWindow::buildList()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    layout->setSpacing(0);
    buildFindBar(panel);
    layout->addWidget(m_findBar);

    m_journalView = new JournalView(panel);
    m_journalView->setObjectName(QStringLiteral("ListView1"));
    m_journalView->setAccessibleName(QStringLiteral("发送事件列表"));
    // The view shows the filter, not the model, so a row number from the view must go through
    // mapToSource() before it is used on m_model.
    m_filter = new JournalFilter(m_model, this);
    // Has to come before the connections below: setModel() gives the view a new selection model,
    // and JournalView sets up its header there as well.
    m_journalView->setModel(m_filter);
    QHeaderView* header = m_journalView->horizontalHeader();
    connect(header, &QHeaderView::sectionClicked, this, &MainWindow::sortByColumn);
    layout->addWidget(m_journalView, 1);

    // The whole texts of the current row: 说明 lies beyond the window's default width.
    m_detail = new QLabel(panel);
    m_detail->setObjectName(QStringLiteral("LB_Detail"));
    m_detail->setAccessibleName(QStringLiteral("所选记录"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_detail->setContentsMargins(6, 2, 6, 2);
    // Room for three lines and a little more: with a line spacing of 17 this is 3 * 17 + 6 = 57,
    // of which the margins take 4. A longer text is cut off instead of taking height from the
    // list.
    m_detail->setMaximumHeight(QFontMetrics(font()).lineSpacing() * 3 + 6);
    m_detail->hide();
    layout->addWidget(m_detail);
    connect(m_journalView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MainWindow::showCurrentRowDetail);
    // The data can change while the current row stays the same, and currentRowChanged is not
    // emitted then.
    connect(m_filter, &QAbstractItemModel::dataChanged, this, &MainWindow::showCurrentRowDetail);
    return panel;
}

void MainWindow::buildFindBar(QWidget* parent)
{
    m_findBar = new QWidget(parent);
    m_findBar->setObjectName(QStringLiteral("FindBar"));
    auto* row = new QHBoxLayout(m_findBar);
    row->setContentsMargins(6, 3, 6, 3);
    auto* label = new QLabel(QStringLiteral("查找(&F)："), m_findBar);
    m_findEdit = new QLineEdit(m_findBar);
    m_findEdit->setObjectName(QStringLiteral("EditFind"));
    m_findEdit->setPlaceholderText(QStringLiteral("号码、内容、账套或说明"));
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->installEventFilter(this);
    // The buddy makes Alt+F, from the &F in the label, move the focus to the field while the bar
    // is shown.
    label->setBuddy(m_findEdit);
    row->addWidget(label);
    row->addWidget(m_findEdit, 1);
    m_findBar->hide();
    // m_filter is read when the text changes, not here: buildList() calls this method before it
    // creates the filter.
    connect(m_findEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_filter->setText(text); });
}

// Also runs when the bar is already open: the old text is selected, so typing replaces it.
void MainWindow::showFindBar()
{
    m_findBar->show();
    m_findEdit->setFocus();
    m_findEdit->selectAll();
}

// Clearing the field emits textChanged, which takes the filter off the list. Hiding the bar alone
// would leave rows missing with no sign of the reason.
void MainWindow::hideFindBar()
{
    m_findEdit->clear();
    m_findBar->hide();
    m_journalView->setFocus();
}

// Handles the keys of the find field. Esc closes the bar and ends the filter; Down, Return and
// Enter keep the filter and move the focus to the list. Returning true uses up the key press, so
// the list gets the focus but not the key, and its current row stays.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_findEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hideFindBar();
            return true;
        }
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_journalView->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs when the current row or its data changes. Without a current row, as in an empty list, the
// label is hidden and gives its height back to the list.
void MainWindow::showCurrentRowDetail()
{
    const QModelIndex current = m_journalView->currentIndex();
    if (!current.isValid()) {
        m_detail->hide();
        return;
    }
    // With the filter hiding the model's rows 0 and 1, row 0 of the view is row 2 of the model.
    const JournalRow row = m_model->rowAt(m_filter->mapToSource(current).row());
    // Counted in UTF-16 units: a text of exactly 1000 is shown whole, one of 1001 loses its last
    // unit and ends in an ellipsis.
    constexpr qsizetype kShown = 1000;
    const auto part = [](const QString& text) {
        return text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text;
    };
    // arg() with several texts fills the places in one pass, so a "%2" inside a message stays as
    // it is instead of being replaced.
    m_detail->setText(
        QStringLiteral("号码：%1　内容：%2　说明：%3").arg(row.number, part(row.content), part(row.remark)));
    m_detail->show();
}

void MainWindow::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setFixedHeight(21);
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    // The panels sit side by side in one item at their classic widths, without the spacing the
    // bar puts between its items; the last one takes the rest.
    auto* panelRow = new QWidget(m_statusBar);
    auto* row = new QHBoxLayout(panelRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Addresses of the members, so that the loop can fill them in. The first three follow the
    // order of kPanelWidths; index 3 has no entry there and must not read it, so the state panel
    // stretches and elides its text instead.
    QLabel** panels[] = {&m_startPanel, &m_runTimePanel, &m_accountPanel, &m_statePanel};
    for (int i = 0; i < 4; ++i) {
        const bool last = i == 3;
        QLabel* label = last ? new ElidingLabel(panelRow) : new QLabel(panelRow);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFont(font());              // the bar's style sheet would give it the application's
        label->setTextFormat(Qt::PlainText); // account names come from the ERP
        label->setContentsMargins(4, 0, 4, 0);
        if (!last)
            label->setFixedWidth(kPanelWidths[i]);
        row->addWidget(label, last ? 1 : 0);
        *panels[i] = label;
    }
    m_statusBar->addWidget(panelRow, 1);
    setStatusBar(m_statusBar);
}

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    const auto addMenu = [bar](const QString& name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    // The slot may be a member function or a lambda, hence the auto parameter. With this as the
    // context, a connection ends when the window does.
    const auto addItem = [this](QMenu* menu, const QString& name, const QString& caption, auto slot) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const auto addSeparator = [](QMenu* menu, const QString& name) {
        menu->addSeparator()->setObjectName(name);
    };

    QMenu* system = addMenu(QStringLiteral("N1"), QStringLiteral("系统(&S)"));
    // Kept in a member because switchService() changes the caption. It names what a choice would
    // do, so it starts as the stop command, matching the service button.
    m_serviceAction = addItem(system, QStringLiteral("N22"), QStringLiteral("停止服务"), &MainWindow::toggleService);
    m_serviceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addSeparator(system, QStringLiteral("N23"));
    addItem(system, QStringLiteral("N4"), QStringLiteral("数据库配置"), &MainWindow::openDatabaseConfiguration);
    addItem(system, QStringLiteral("N5"), QStringLiteral("网关配置"), &MainWindow::openGatewayConfiguration);
    addSeparator(system, QStringLiteral("N10"));
    m_autoStartAction = addItem(system, QStringLiteral("N9"), QStringLiteral("开机启动"), &MainWindow::toggleAutoStart);
    // Qt flips the mark of a checkable action before it emits triggered, which toggleAutoStart()
    // has to allow for.
    m_autoStartAction->setCheckable(true);
    addSeparator(system, QStringLiteral("N7"));
    addItem(system, QStringLiteral("N8"), QStringLiteral("退出系统"), &MainWindow::requestExit)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* tools = addMenu(QStringLiteral("N2"), QStringLiteral("工具(&T)"));
    addItem(tools, QStringLiteral("N24"), QStringLiteral("查找"), &MainWindow::showFindBar)
        ->setShortcut(QKeySequence::Find);
    addSeparator(tools, QStringLiteral("N25"));
    addItem(tools, QStringLiteral("N6"), QStringLiteral("查询余额"), &MainWindow::queryBalance);
    addItem(tools, QStringLiteral("N11"), QStringLiteral("短信日志"),
            [this] { openFolder(m_context.AppDir + QLatin1Char('/') + QLatin1String(kSendSmsLogFolder)); });
    addItem(tools, QStringLiteral("N21"), QStringLiteral("发送记录"), &MainWindow::openHistory);
    addSeparator(tools, QStringLiteral("N13"));
    addItem(tools, QStringLiteral("N14"), QStringLiteral("刷新电脑时间"), &MainWindow::refreshComputerClock);
    addItem(tools, QStringLiteral("N15"), QStringLiteral("安装目录"), [this] { openFolder(m_context.AppDir); });
    addItem(tools, QStringLiteral("N16"), QStringLiteral("错误日志"),
            [this] { openFolder(m_context.AppDir + QLatin1Char('/') + QLatin1String(kErrorLogFolder)); });

    QMenu* help = addMenu(QStringLiteral("N3"), QStringLiteral("帮助(&H)"));
    addItem(help, QStringLiteral("N17"), QStringLiteral("在线升级"), &MainWindow::openUpdate);
    addSeparator(help, QStringLiteral("N18"));
    addItem(help, QStringLiteral("N19"), QStringLiteral("官方网站"), &MainWindow::openWebSite);
    addItem(help, QStringLiteral("N20"), QStringLiteral("关于我们"), &MainWindow::openAbout);
}

void MainWindow::buildTray()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("Pop_Tray"));
    m_showWindowAction = m_trayMenu->addAction(QStringLiteral("显示窗口"));
    m_showWindowAction->setObjectName(QStringLiteral("MenuItem2"));
    connect(m_showWindowAction, &QAction::triggered, this, &MainWindow::toggleFromTrayMenu);
    m_trayMenu->addSeparator()->setObjectName(QStringLiteral("MenuItem3"));
    QAction* exit = m_trayMenu->addAction(QStringLiteral("退出系统"));
    exit->setObjectName(QStringLiteral("MenuItem4"));
    connect(exit, &QAction::triggered, this, &MainWindow::requestExit);

    // Created even when the desktop has no tray, because updateTray() sets its picture and tool
    // tip without asking; only showing it depends on trayAvailable.
    m_trayIcon = new QSystemTrayIcon(Pictures::trayIcon(ServiceGlance::State::Off), this);
    m_trayIcon->setObjectName(QStringLiteral("TrayIcon1"));
    m_trayIcon->setToolTip(m_context.ProductTitle + formatShortestDecimal(m_context.ProductVersion));
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    // Without a tray on the desktop the window minimizes to the task bar instead (putAway).
    if (m_options.trayAvailable)
        m_trayIcon->show();
}

ServiceUi& MainWindow::serviceUi()
{
    return *m_serviceUi;
}

void MainWindow::addJournalRow(const JournalRow& row)
{
    addJournalRows({row});
}

// Takes the rows oldest first, as JournalModel::addRows() expects. The tray icon is brought up to
// date once for the whole batch.
void MainWindow::addJournalRows(const std::vector<JournalRow>& rows)
{
    // The view decides whether the newest row is shown or the user's selection stays.
    m_model->addRows(rows);
    // Each row is given to m_glance, so its state takes in the whole batch, but a later notice
    // replaces an earlier one. Of three rows that give a notice, none, and another notice, only
    // the last is shown, so a batch raises at most one message.
    std::optional<ServiceGlance::Notice> notice;
    for (const JournalRow& row : rows) {
        if (auto next = m_glance.onRow(row))
            notice = next;
    }
    notify(notice);
    updateTray();
}

void MainWindow::setAccountPanel(const QString& text)
{
    m_accountPanel->setText(text);
}

// A new state text is also the occasion to look at the balance again. The label is set first
// because updateTray() reads the second line of the tool tip from it.
void MainWindow::setStatePanel(const QString& text)
{
    m_statePanel->setText(text);
    notify(m_glance.onBalance(m_context.BalanceText.get()));
    updateTray();
}

// Works out the picture and the tool tip anew from m_glance and the state panel, so it has to be
// called after a change to either. Without a state text the tool tip is the title alone, with no
// empty second line.
void MainWindow::updateTray()
{
    const ServiceGlance::State state = m_glance.state();
    m_trayIcon->setIcon(Pictures::trayIcon(state));
    m_trayIcon->setProperty("glanceState", static_cast<int>(state));
    const QString title = m_context.ProductTitle + formatShortestDecimal(m_context.ProductVersion);
    const QString status = m_statePanel->text();
    m_trayIcon->setToolTip(status.isEmpty() ? title : title + QLatin1Char('\n') + status);
}

// A notify function in the options comes before the tray icon. With neither that nor a tray that
// can show messages, the notice is dropped. The tray message asks for 10000 ms, that is ten
// seconds.
void MainWindow::notify(const std::optional<ServiceGlance::Notice>& notice)
{
    if (!notice)
        return;
    if (m_options.notify)
        m_options.notify(notice->title, notice->text);
    else if (m_options.trayAvailable && QSystemTrayIcon::supportsMessages())
        m_trayIcon->showMessage(notice->title, notice->text, QSystemTrayIcon::Warning, 10000);
}

void MainWindow::showWaitLoading(const QString& text)
{
    WaitOverlay::showWaitLoading(this, true, text);
}

void MainWindow::hideWaitLoading()
{
    WaitOverlay::showWaitLoading(this, false);
}

// The constructor passes m_startTime itself, so the panel starts at a run time of zero; after that
// the timer calls this once a second.
void MainWindow::refreshRunTime(const QDateTime& now)
{
    m_runTimePanel->setText(formatRunTime(m_startTime.msecsTo(now)));
}

// Only the first show switches the service on; a window coming back from the tray leaves the
// service as the user set it. m_serviceOn is assigned, not toggled, so its value before does not
// matter.
void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_firstShowDone)
        return;
    m_serviceOn = true;
    switchService();
    m_firstShowDone = true;
}

void MainWindow::toggleService()
{
    m_serviceOn = !m_serviceOn;
    switchService();
}

// Brings the button, the menu item and the tray in line with m_serviceOn, then passes it to the
// service. Callers set m_serviceOn first.
void MainWindow::switchService()
{
    const ServiceButtonState state = DispatchService::buttonState(m_serviceOn);
    m_serviceButton->setText(state.caption);
    m_serviceButton->setIcon(Pictures::largeImage(state.imageIndex));
    m_serviceButton->setProperty("imageIndex", state.imageIndex);
    m_serviceButton->setToolTip(QString());
    m_serviceAction->setText(m_serviceOn ? QStringLiteral("停止服务") : QStringLiteral("启动服务"));
    // Has to come before updateTray(), which takes the picture from the state of m_glance.
    m_glance.setServiceOn(m_serviceOn);
    updateTray();
    m_service->SwitchService(m_serviceOn);
}

// One direction serves all columns and turns with each click: after an ascending sort by column 2,
// a click on column 5 sorts descending. m_sortedOnce lets saveSettings() write the order.
void MainWindow::sortByColumn(int column)
{
    m_sortedOnce = true;
    m_sortColumn = column;
    m_sortAscending = !m_sortAscending;
    m_model->sortRows(m_sortColumn, m_sortAscending);
}

// Tests the position of the switch and shows the refusal itself, so a caller only has to return
// when this is true.
bool MainWindow::refusedWhileServiceOn()
{
    if (!m_serviceOn)
        return false;
    MessageBox::information(this, kRefusal);
    return true;
}

void MainWindow::openDatabaseConfiguration()
{
    if (refusedWhileServiceOn())
        return;
    // Declared before the dialog that is given it, so it is destroyed after the dialog.
    DataModule dataModule(m_context, m_registry);
    DatabaseDialog dialog(m_context, dataModule, LaunchMode::FromMainWindow, this);
    dialog.exec();
}

void MainWindow::openGatewayConfiguration()
{
    if (refusedWhileServiceOn())
        return;
    GatewayDialog dialog(m_context, m_registry, this);
    dialog.exec();
}

void MainWindow::openUpdate()
{
    if (refusedWhileServiceOn())
        return;
    if (m_updateDialog) {
        m_updateDialog->raise();
        return;
    }
    // Modal, but not a nested event loop: the exit flow may follow from its end.
    m_updateDialog = new UpdateDialog(m_context, this);
    m_updateDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_updateDialog->setWindowModality(Qt::ApplicationModal);
    // HandOff leads into the ordinary exit. requestExit() skips its question when
    // upgraderWaiting() is true, and finishExit() calls startWaitingUpgrader() at the end.
    connect(m_updateDialog, &QDialog::finished, this, [this](int result) {
        if (result == UpdateDialog::HandOff)
            requestExit();
    });
    m_updateDialog->show();
}

// Made anew for each use from the title, the program's path and the folder in the options, so the
// window keeps nothing that could go out of date.
AutoStart MainWindow::autoStart() const
{
    return AutoStart(m_context.applicationTitle(), QCoreApplication::applicationFilePath(),
                     AutoStartFolder(m_options.autoStartFolder), m_context.AppDir);
}

void MainWindow::toggleAutoStart()
{
    const bool markBefore = !m_autoStartAction->isChecked(); // the trigger has flipped it
    const AutoStartOutcome outcome = autoStart().sync(true);
    // When sync() cannot tell the state, the mark goes back to what it was: a click on an
    // unchecked item turns it on, markBefore is false, and the item ends unchecked. A negative
    // result is also written to the error log; the message is shown in either case.
    m_autoStartAction->setChecked(outcome.checked.value_or(markBefore));
    if (outcome.result < 0)
        WriteErrorLog(m_context.AppDir, -1, -1, QStringLiteral("autostart_10005"), outcome.problem);
    MessageBox::information(this, autoStartMessage(outcome));
}

void MainWindow::refreshComputerClock()
{
    m_clockRefresh->start();
}

// The qualified muhe::queryBalance is the free function; inside the class the bare name would mean
// this method.
void MainWindow::queryBalance()
{
    // Behind the overlay (which the query shows through the service's user interface), on a thread
    // of the service's; a second query waits for the first. What it throws goes on to the service's
    // guard, which writes it to the error log.
    m_balanceQuery.start(
        {}, [this](const WidgetJob::Link&) { muhe::queryBalance(m_context, m_service->gateway(), *m_serviceUi); });
}

// fromLocalFile() takes the path as it is, so a '#' or '%' in a folder name is not read as part of
// a URL's syntax.
void MainWindow::openFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void MainWindow::openWebSite()
{
    QDesktopServices::openUrl(QUrl(m_context.SiteUrl));
}

// While the window is open, a further call brings it to the front instead of making a second one.
void MainWindow::openHistory()
{
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(m_context.AppDir, this);
        m_historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void MainWindow::openAbout()
{
    AboutDialog dialog(m_context, this);
    dialog.exec();
}

// Only a plain click counts; the context menu, a double click and a middle click arrive here with
// other reasons. Qt calls a minimized window visible, so isMinimized() is needed to bring such a
// window back instead of hiding it.
void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (isVisible() && !isMinimized())
        hide();
    else
        showFromTray();
}

void MainWindow::toggleFromTrayMenu()
{
    if (isVisible() && !isMinimized()) {
        hide();
        m_showWindowAction->setText(QStringLiteral("显示窗口"));
    } else {
        showFromTray();
        m_showWindowAction->setText(QStringLiteral("隐藏窗口"));
    }
}

// showNormal() ends the minimized state, which show() would keep. The window is then raised and
// activated, as it may lie under others.
void MainWindow::showFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

// Without a tray nothing would bring a hidden window back, so it is minimized and stays within
// reach on the task bar.
void MainWindow::putAway()
{
    if (m_options.trayAvailable)
        hide();
    else if (!isMinimized())
        showMinimized();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The title-bar close button and Alt+F4 only put the window away; the exit commands end
    // the program.
    event->ignore();
    putAway();
}

// An empty file name turns off both this and saveSettings(). A missing key leaves the default set
// before, so a first run needs no file.
void MainWindow::restoreSettings()
{
    if (m_options.settingsFile.isEmpty())
        return;
    const QSettings settings(m_options.settingsFile, QSettings::IniFormat);
    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray header = settings.value(QStringLiteral("list/header")).toByteArray();
    if (!header.isEmpty())
        m_journalView->horizontalHeader()->restoreState(header);
    // A missing key gives -1, which fails the range check, as does an index of ColumnCount or
    // above; the list then stays in arrival order.
    const int column = settings.value(QStringLiteral("list/sortColumn"), -1).toInt();
    if (column >= 0 && column < JournalModel::ColumnCount) {
        m_sortColumn = column;
        // Restored together with the column, because the next header click turns it: after a saved
        // ascending order, the first click sorts descending.
        m_sortAscending = settings.value(QStringLiteral("list/sortAscending"), true).toBool();
        m_sortedOnce = true;
        m_model->sortRows(m_sortColumn, m_sortAscending);
    }
}

// Called by finishExit() and again by shutdown(), so the settings are kept whether the program
// ends by an exit command or the window is simply destroyed.
void MainWindow::saveSettings() const
{
    if (m_options.settingsFile.isEmpty())
        return;
    QSettings settings(m_options.settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("list/header"), m_journalView->horizontalHeader()->saveState());
    // A list that was never sorted writes no sort keys, and so comes back in arrival order.
    if (m_sortedOnce) {
        settings.setValue(QStringLiteral("list/sortColumn"), m_sortColumn);
        settings.setValue(QStringLiteral("list/sortAscending"), m_sortAscending);
    }
    settings.sync();
}

void MainWindow::followPalette()
{
    // The list's base follows the palette: the classic colours on a light one, lighter
    // variants that keep their meaning on a dark one.
    m_journalView->followPalette();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        followPalette();
    // With a tray, minimizing turns into hiding; without one the window stays minimized on the
    // task bar.
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !m_options.trayAvailable)
        return;
    // Hidden once the state change is through, and shown normal again from the tray.
    QTimer::singleShot(0, this, [this] {
        // The call comes from a later pass of the event loop, and the window may have been
        // restored by then; hiding it would go against the user.
        if (!isMinimized())
            return;
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    });
}

// m_exitStarted is set only after a yes, so a declined exit can be asked for again. The question
// is left out when an upgrader is waiting.
void MainWindow::requestExit()
{
    if (m_exitStarted)
        return;
    if (!upgraderWaiting(m_context) && MessageBox::question(this, QStringLiteral("是否确定退出系统？"),
                                                            QStringLiteral("询问")) != MessageBox::Answer::Yes)
        return;
    startExitThread();
}

// Shares m_exitStarted with requestExit(), so the two together start at most one exit thread.
void MainWindow::exitWithoutQuestion()
{
    if (!m_exitStarted)
        startExitThread();
}

void MainWindow::startExitThread()
{
    // A second close command while the exit runs (the tray menu stays usable) changes nothing.
    m_exitStarted = true;
    // Assigning to a std::thread that is still joinable calls std::terminate(), which is why both
    // callers test m_exitStarted first.
    m_exitThread = std::thread([this] {
        // Widgets may be touched only on the main thread, so the overlay and finishExit() go
        // through the hand-over. finishExit() is handed over only after shutDown() has returned.
        m_handOver->run([this] { showWaitLoading(QStringLiteral("正在退出系统，请稍候......")); });
        m_service->StopWorker();
        // The service's threads are waited for here, not on the main thread: the window stays
        // alive and painting under its overlay, which stays up until the process ends.
        m_service->shutDown(DispatchService::kShutdownGrace);
        m_handOver->run([this] { finishExit(); });
    });
}

// Runs on the main thread as the last step of the exit. Saving comes first, while the window is
// still as the user left it.
void MainWindow::finishExit()
{
    saveSettings();
    m_serviceUi->showPending(); // the last rows, such as 停止服务！, before the window goes
    try {
        m_registry.close();
    } catch (...) {
        // Closing the connections is best effort; the program ends all the same.
    }
    // With the default options this calls exit(0), which only tells the event loop to end and then
    // returns, so the upgrader below is still started.
    if (m_options.endApplication)
        m_options.endApplication();
    try {
        startWaitingUpgrader(m_context, m_options.startProgram);
    } catch (...) {
        // Starting the upgrader is best effort; the program ends all the same.
    }
}

} // namespace muhe
