#include "ui/windowserviceui.h"

#include "app/appcontext.h"
#include "app/mainthreadhandover.h"
#include "dispatch/statustexts.h"
#include "ui/mainwindow.h"
#include "ui/messagebox.h"

namespace muhe {

WindowServiceUi::WindowServiceUi(const AppContext& context, MainThreadHandOver& handOver, MainWindow& window)
    : m_context(context)
    , m_handOver(handOver)
    , m_window(window)
    , m_journal(context.AppDir)
{
    m_journal.setObserver([this](const JournalRow& row) { m_window.addJournalRow(row); });
}

void WindowServiceUi::journalEvent(JournalKind kind, const QString& number, const QString& content,
                                   const QString& remark)
{
    m_handOver.run([&] {
        m_journal.JournalEvent(kind, m_context.CurAccountName, m_context.CurSysInfoId, number, content, remark);
    });
}

void WindowServiceUi::showAccountAndState()
{
    m_handOver.run([this] {
        m_window.setAccountPanel(accountPanelText(m_context));
        m_window.setStatePanel(statePanelText(m_context));
    });
}

void WindowServiceUi::showStateAndMarks(const QString& progressMarks)
{
    m_handOver.run([&] { m_window.setStatePanel(statePanelText(m_context, progressMarks)); });
}

void WindowServiceUi::showWaitLoading(const QString& text)
{
    m_handOver.run([&] { m_window.showWaitLoading(text); });
}

void WindowServiceUi::hideWaitLoading()
{
    m_handOver.run([this] { m_window.hideWaitLoading(); });
}

void WindowServiceUi::showNotice(const QString& text)
{
    m_handOver.run([&] { MessageBox::information(&m_window, text); });
}

} // namespace muhe
