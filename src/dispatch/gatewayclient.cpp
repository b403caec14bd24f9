#include "dispatch/gatewayclient.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/erp/sendresult.h"
#include "dispatch/gatewayexchange.h"
#include "dispatch/gatewayprotocol.h"
#include "dispatch/serviceui.h"

#include <QDebug>

#include <exception>

namespace muhe {

namespace {

const auto kLogTag = QStringLiteral("Gateway");

} // namespace

GatewayClient::GatewayClient(AppContext& context, ServiceUi& ui, SendResultRecorder* recorder)
    : m_context(context)
    , m_ui(ui)
    , m_recorder(recorder)
{}

void GatewayClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds response)
{
    m_connectTimeout = connect;
    m_responseTimeout = response;
}

void GatewayClient::CallGateway(GatewayAction action, const QString& mobile, const QString& content, int smsId,
                                HttpConnection* connection, PooledConnection* erpConnection)
{
    const GatewayVerdict verdict =
        exchangeWithGateway(m_context, action, mobile, content, m_connectTimeout, m_responseTimeout, connection);
    settle(verdict, action, mobile, content, smsId, m_recorder, erpConnection);
}

void GatewayClient::settleSend(const SentMessage& message, const GatewayVerdict& verdict, SendResultRecorder* recorder)
{
    settle(verdict, GatewayAction::Send, message.mobile, message.content, message.smsId, recorder, nullptr);
}

void GatewayClient::settle(const GatewayVerdict& verdict, GatewayAction action, const QString& mobile,
                           const QString& content, int smsId, SendResultRecorder* recorder,
                           PooledConnection* erpConnection)
{
    // A gateway that does not answer is logged when it goes and when it is back, not at every
    // call; an answer that cannot be read is logged each time.
    if (verdict.outcome == GatewayVerdict::Outcome::NoAnswer)
        m_context.Outages.lost(m_context.AppDir, OutageLog::gateway(), verdict.problem);
    else
        m_context.Outages.reached(m_context.AppDir, OutageLog::gateway());
    if (!verdict.problem.isEmpty() && verdict.outcome != GatewayVerdict::Outcome::NoAnswer)
        logError(smsId, verdict.problem);

    publish(verdict, action, mobile, content, smsId, recorder, erpConnection);

    try {
        m_ui.showAccountAndState();
    } catch (const std::exception& error) {
        logError(smsId, QStringLiteral("状态栏刷新失败：") + QString::fromUtf8(error.what()));
    }
}

void GatewayClient::publish(const GatewayVerdict& verdict, GatewayAction action, const QString& mobile,
                            const QString& content, int smsId, SendResultRecorder* recorder,
                            PooledConnection* erpConnection)
{
    using Outcome = GatewayVerdict::Outcome;
    const bool send = action == GatewayAction::Send;
    try {
        switch (verdict.outcome) {
        case Outcome::Success:
            // The gateway has the message. Its write-back, which enters it in the ledger first, comes
            // before anything else here, so that nothing failing afterwards can bring a second send.
            if (send) {
                if (recorder)
                    recorder->RecordSendResult(SentMessage{smsId, mobile, content}, SendOutcome::Success,
                                               erpConnection);
                else
                    logError(smsId, QStringLiteral("短信已发送，但没有回写ERP的对象"));
            }
            m_context.GwStateText = verdict.stateText;
            if (send)
                m_ui.journalEvent(JournalKind::Success, mobile, content, QString());
            m_context.BalanceText = verdict.countText;
            m_context.ServiceState = kServicePolling;
            return;
        case Outcome::Failure:
        case Outcome::NoAnswer:
            m_context.GwStateText = verdict.stateText;
            m_context.BalanceText = verdict.countText;
            if (send)
                m_ui.journalEvent(JournalKind::Failure, mobile, content, verdict.remark);
            m_context.ServiceState = kServiceGatewayFailed;
            return;
        case Outcome::Malformed:
            if (send)
                m_ui.journalEvent(JournalKind::Failure, mobile, content, verdict.remark);
            return;
        }
    } catch (const std::exception& error) {
        logError(smsId, QStringLiteral("短信网关结果处理失败：") + QString::fromUtf8(error.what()));
        if (!send)
            return;
        try {
            m_ui.journalEvent(JournalKind::Failure, mobile, content, malformedVerdict(QString()).remark);
        } catch (const std::exception&) {
            // Already in the error log; a journal that cannot take a row has nowhere else to go.
        }
    }
}

void GatewayClient::logError(int smsId, const QString& message) const
{
    // A context that start-up has not filled (tests, tools) has no folder for the error log.
    if (m_context.AppDir.isEmpty()) {
        qWarning().noquote() << kLogTag << message;
        return;
    }
    WriteErrorLog(m_context.AppDir, m_context.CurSysInfoId, smsId, kLogTag, message);
}

} // namespace muhe
