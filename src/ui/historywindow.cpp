#include "ui/historywindow.h"

#include "app/formats.h"
#include "ui/dialoglayout.h"
#include "ui/historychart.h"
#include "ui/journalmodel.h"
#include "ui/journalview.h"
#include "ui/messagebox.h"
#include "ui/pictures.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace muhe {

namespace {

// Typing in the search box reads the files once the typing pauses this long.
constexpr int kSearchDelayMs = 250;

QTableWidgetItem* numberItem(qint64 value)
{
    auto* item = new QTableWidgetItem(QString::number(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QLabel* labelFor(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

HistoryWindow::HistoryWindow(QString appDir, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_appDir(std::move(appDir))
{
    setObjectName(QStringLiteral("Frm_History"));
    setWindowTitle(QStringLiteral("发送记录"));
    setWindowIcon(Pictures::applicationIcon());
    setFont(dialogFont());

    QHBoxLayout* rangeRow = buildRangeRow();
    buildChartAndTotals();
    buildRowsControls();
    layOut(rangeRow);
    connectControls();

    resize(1000, 680);
    const QDate today = QDate::currentDate();
    setRange(QDate(today.year(), today.month(), 1), today);
}

QHBoxLayout* HistoryWindow::buildRangeRow()
{
    m_fromEdit = new QDateEdit(this);
    m_fromEdit->setObjectName(QStringLiteral("DateFrom"));
    m_toEdit = new QDateEdit(this);
    m_toEdit->setObjectName(QStringLiteral("DateTo"));
    for (QDateEdit* edit : {m_fromEdit, m_toEdit}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
    }
    m_accountBox = new QComboBox(this);
    m_accountBox->setObjectName(QStringLiteral("ComboAccount"));
    m_accountBox->setMinimumContentsLength(12);
    m_accountBox->addItem(QStringLiteral("全部账套"), QString());
    m_queryButton = new QPushButton(QStringLiteral("查询(&Q)"), this);
    m_queryButton->setObjectName(QStringLiteral("BtnQuery"));

    auto* top = new QHBoxLayout;
    top->addWidget(labelFor(QStringLiteral("从(&F)"), m_fromEdit, this));
    top->addWidget(m_fromEdit);
    top->addWidget(labelFor(QStringLiteral("到(&T)"), m_toEdit, this));
    top->addWidget(m_toEdit);
    top->addSpacing(12);
    top->addWidget(labelFor(QStringLiteral("账套(&A)"), m_accountBox, this));
    top->addWidget(m_accountBox);
    top->addWidget(m_queryButton);
    top->addStretch();
    return top;
}

void HistoryWindow::buildChartAndTotals()
{
    m_chart = new HistoryChart(this);
    m_chart->setObjectName(QStringLiteral("HistoryChart"));

    m_totals = new QTableWidget(0, 4, this);
    m_totals->setObjectName(QStringLiteral("TotalsTable"));
    m_totals->setAccessibleName(QStringLiteral("各账套合计"));
    m_totals->setHorizontalHeaderLabels(
        {QStringLiteral("账套"), QStringLiteral("成功"), QStringLiteral("失败"), QStringLiteral("合计")});
    m_totals->verticalHeader()->hide();
    m_totals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_totals->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_totals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_totals->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_totals->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_totals->horizontalHeader()->setMinimumSectionSize(56);
    m_totals->setMinimumWidth(340);
}

void HistoryWindow::buildRowsControls()
{
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("EditSearch"));
    m_search->setPlaceholderText(QStringLiteral("号码、内容、账套或说明，在所选日期内查找"));
    m_search->setClearButtonEnabled(true);
    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(kSearchDelayMs);
    m_exportButton = new QPushButton(QStringLiteral("导出CSV(&E)"), this);
    m_exportButton->setObjectName(QStringLiteral("BtnExport"));
    m_rowsLabel = new QLabel(this);
    m_rowsLabel->setObjectName(QStringLiteral("LB_Rows"));
    m_rowsLabel->setTextFormat(Qt::PlainText);
    m_problemLabel = new QLabel(this);
    m_problemLabel->setObjectName(QStringLiteral("LB_Problems"));
    m_problemLabel->setTextFormat(Qt::PlainText);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->hide();

    m_rowsView = new JournalView(this);
    m_rowsView->setObjectName(QStringLiteral("RowsView"));
    m_rowsView->setAccessibleName(QStringLiteral("发送记录"));
    m_rowsModel = new JournalModel(1, this);
    m_rowsModel->setStatusIcons([](int imageIndex) { return Pictures::statusImage(imageIndex); });
    m_rowsView->setModel(m_rowsModel);
}

void HistoryWindow::layOut(QHBoxLayout* rangeRow)
{
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(labelFor(QStringLiteral("查找(&S)"), m_search, this));
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_exportButton);

    auto* upper = new QWidget(this);
    auto* upperRow = new QHBoxLayout(upper);
    upperRow->setContentsMargins(0, 0, 0, 0);
    upperRow->addWidget(m_chart, 3);
    upperRow->addWidget(m_totals, 1);
    auto* lower = new QWidget(this);
    auto* lowerColumn = new QVBoxLayout(lower);
    lowerColumn->setContentsMargins(0, 0, 0, 0);
    lowerColumn->addLayout(searchRow);
    lowerColumn->addWidget(m_rowsLabel);
    lowerColumn->addWidget(m_rowsView, 1);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(upper);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rangeRow);
    layout->addWidget(m_problemLabel);
    layout->addWidget(splitter, 1);
}

void HistoryWindow::connectControls()
{
    connect(m_queryButton, &QPushButton::clicked, this, [this] { setRange(m_fromEdit->date(), m_toEdit->date()); });
    connect(m_accountBox, &QComboBox::currentIndexChanged, this, [this] {
        refreshChartAndTotals();
        queryRows();
    });
    connect(m_chart, &HistoryChart::dayPicked, this, &HistoryWindow::pickDay);
    connect(m_search, &QLineEdit::textChanged, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_searchDelay, &QTimer::timeout, this, &HistoryWindow::queryRows);
    connect(m_exportButton, &QPushButton::clicked, this, &HistoryWindow::exportFromButton);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus();
        m_search->selectAll();
    });
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    setTabOrder(m_fromEdit, m_toEdit);
    setTabOrder(m_toEdit, m_accountBox);
    setTabOrder(m_accountBox, m_queryButton);
    setTabOrder(m_queryButton, m_chart);
    setTabOrder(m_chart, m_totals);
    setTabOrder(m_totals, m_search);
    setTabOrder(m_search, m_exportButton);
    setTabOrder(m_exportButton, m_rowsView);
}

HistoryWindow::~HistoryWindow()
{
    for (Job& job : m_jobs)
        job.cancel->store(true);
    for (Job& job : m_jobs)
        job.thread.join();
}

bool HistoryWindow::busy() const
{
    return !m_jobs.empty();
}

void HistoryWindow::runInBackground(Kind kind, Work work)
{
    for (Job& job : m_jobs) {
        if (job.kind == kind)
            job.cancel->store(true);
    }
    const quint64 id = m_nextJobId++;
    m_latest[int(kind)] = id;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The window outlives the thread (its destructor joins), so `this` stays valid on the thread;
    // the result comes back as a queued call, dropped when the window is gone.
    std::thread thread([this, id, cancel, work = std::move(work)] {
        Apply apply;
        try {
            apply = work(*cancel);
        } catch (...) {
            apply = {}; // a read that failed shows nothing new; the files are only read
        }
        QMetaObject::invokeMethod(
            this,
            [this, id, apply = std::move(apply)] {
                const bool latest = m_latest[0] == id || m_latest[1] == id;
                finishJob(id);
                if (latest && apply)
                    apply();
            },
            Qt::QueuedConnection);
    });
    m_jobs.push_back(Job{kind, id, std::move(cancel), std::move(thread)});
    setCursor(Qt::BusyCursor);
}

void HistoryWindow::finishJob(quint64 id)
{
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job& job) { return job.id == id; });
    if (it != m_jobs.end()) {
        it->thread.join(); // it has posted its result: it ends now
        m_jobs.erase(it);
    }
    if (m_jobs.empty())
        unsetCursor();
}

void HistoryWindow::setRange(const QDate& from, const QDate& to)
{
    QDate first = from, last = to;
    if (last < first)
        std::swap(first, last);
    if (first.daysTo(last) >= kMaxRangeDays)
        first = last.addDays(-(kMaxRangeDays - 1));
    m_from = first;
    m_to = last;
    m_fromEdit->setDate(first);
    m_toEdit->setDate(last);
    if (!m_day.isValid() || m_day < first || m_day > last)
        m_day = std::clamp(QDate::currentDate(), first, last);
    queryCounts();
    queryRows();
}

void HistoryWindow::pickDay(const QDate& day)
{
    m_day = day;
    m_chart->setCurrentDay(day);
    if (m_search->text().isEmpty())
        queryRows();
}

QString HistoryWindow::selectedAccount() const
{
    return m_accountBox->currentData().toString();
}

void HistoryWindow::queryCounts()
{
    const JournalLog log(m_appDir);
    runInBackground(Kind::Counts, [this, log, from = m_from, to = m_to](const std::atomic<bool>& cancel) -> Apply {
        auto problems = std::make_shared<JournalReadProblems>();
        auto counts = std::make_shared<std::vector<DailyCount>>(log.countRows(from, to, problems.get(), &cancel));
        if (cancel)
            return {};
        return [this, counts, problems] {
            showCounts(std::move(*counts), *problems);
        };
    });
}

void HistoryWindow::queryRows()
{
    const JournalLog log(m_appDir);
    const QString text = m_search->text().trimmed();
    const QDate from = text.isEmpty() ? m_day : m_from;
    const QDate to = text.isEmpty() ? m_day : m_to;
    const JournalLog::Filter filter = journalRowFilter(selectedAccount(), text);
    runInBackground(Kind::Rows, [this, log, from, to, filter](const std::atomic<bool>& cancel) -> Apply {
        auto problems = std::make_shared<JournalReadProblems>();
        bool more = false;
        auto rows = std::make_shared<std::vector<JournalRow>>(
            log.rows(from, to, filter, kMaxShownRows, &more, problems.get(), &cancel));
        if (cancel)
            return {};
        return [this, rows, more, problems] {
            showRows(std::move(*rows), more, *problems);
        };
    });
}

void HistoryWindow::showCounts(std::vector<DailyCount> counts, const JournalReadProblems& problems)
{
    m_counts = std::move(counts);
    // The account sets of the range, by name; the choice stays when its account set is still there.
    const QString chosen = selectedAccount();
    QStringList accounts;
    for (const DailyCount& count : m_counts) {
        if (!accounts.contains(count.account))
            accounts.append(count.account);
    }
    accounts.sort();
    {
        const QSignalBlocker quiet(m_accountBox);
        m_accountBox->clear();
        m_accountBox->addItem(QStringLiteral("全部账套"), QString());
        for (const QString& account : accounts)
            m_accountBox->addItem(account.isEmpty() ? QStringLiteral("（无账套）") : account, account);
        const int index = m_accountBox->findData(chosen);
        m_accountBox->setCurrentIndex(index < 0 ? 0 : index);
    }
    QStringList notes = problems.files;
    if (problems.unreadableLines > 0)
        notes.append(QStringLiteral("%1 行不是发送记录，未计入").arg(problems.unreadableLines));
    m_countProblems = notes.join(QLatin1Char('\n'));
    m_problemLabel->setText(m_countProblems);
    m_problemLabel->setVisible(!m_countProblems.isEmpty());
    refreshChartAndTotals();
    Q_EMIT countsShown();
}

void HistoryWindow::refreshChartAndTotals()
{
    const QString account = selectedAccount();
    const bool all = m_accountBox->currentIndex() <= 0;
    std::map<QDate, HistoryChart::Day> byDay;
    std::map<QString, std::pair<qint64, qint64>> byAccount;
    for (const DailyCount& count : m_counts) {
        std::pair<qint64, qint64>& total = byAccount[count.account];
        total.first += count.success;
        total.second += count.failure;
        if (!all && count.account != account)
            continue;
        HistoryChart::Day& day = byDay[count.day];
        day.success += count.success;
        day.failure += count.failure;
    }
    std::vector<HistoryChart::Day> days;
    for (QDate day = m_from; day.isValid() && day <= m_to; day = day.addDays(1)) {
        HistoryChart::Day entry = byDay[day];
        entry.day = day;
        days.push_back(entry);
    }
    m_chart->setDays(std::move(days));
    m_chart->setCurrentDay(m_day);

    m_totals->setRowCount(0);
    qint64 success = 0, failure = 0;
    for (const auto& [name, total] : byAccount) {
        const int row = m_totals->rowCount();
        m_totals->insertRow(row);
        m_totals->setItem(row, 0, new QTableWidgetItem(name.isEmpty() ? QStringLiteral("（无账套）") : name));
        m_totals->setItem(row, 1, numberItem(total.first));
        m_totals->setItem(row, 2, numberItem(total.second));
        m_totals->setItem(row, 3, numberItem(total.first + total.second));
        success += total.first;
        failure += total.second;
    }
    const int row = m_totals->rowCount();
    m_totals->insertRow(row);
    m_totals->setItem(row, 0, new QTableWidgetItem(QStringLiteral("合计")));
    m_totals->setItem(row, 1, numberItem(success));
    m_totals->setItem(row, 2, numberItem(failure));
    m_totals->setItem(row, 3, numberItem(success + failure));
    QFont bold = m_totals->font();
    bold.setBold(true);
    for (int column = 0; column < 4; ++column)
        m_totals->item(row, column)->setFont(bold);
}

void HistoryWindow::showRows(std::vector<JournalRow> rows, bool more, const JournalReadProblems& problems)
{
    m_shownRows = std::move(rows);
    auto* model = new JournalModel(int(std::max<size_t>(m_shownRows.size(), 1)), this);
    model->setStatusIcons([](int imageIndex) { return Pictures::statusImage(imageIndex); });
    model->addRows(m_shownRows);
    m_rowsView->setModel(model);
    delete m_rowsModel;
    m_rowsModel = model;

    const QString text = m_search->text().trimmed();
    QString label = text.isEmpty() ? QStringLiteral("%1 的记录：%2 条").arg(formatDate(m_day)).arg(m_shownRows.size())
                                   : QStringLiteral("%1 至 %2 含“%3”的记录：%4 条")
                                         .arg(formatDate(m_from), formatDate(m_to), text)
                                         .arg(m_shownRows.size());
    if (more)
        label += QStringLiteral("（只显示前 %1 条）").arg(kMaxShownRows);
    if (!problems.files.isEmpty())
        label += QStringLiteral("；") + problems.files.join(QStringLiteral("；"));
    m_rowsLabel->setText(label);
    Q_EMIT rowsShown();
}

QString HistoryWindow::exportCsv(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(journalRowsCsv(m_shownRows, true));
    if (!file.commit())
        return file.errorString();
    return QString();
}

void HistoryWindow::exportFromButton()
{
    const QString suggested = QStringLiteral("发送记录-%1.csv").arg(formatDate(m_day));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"), suggested, QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    const QString error = exportCsv(path);
    if (!error.isEmpty())
        MessageBox::information(this, QStringLiteral("导出失败：") + error);
}

} // namespace muhe
