/*
 * Wraps another recorder's ERP write-back with a ledger entry, so that an entered message whose
 * write-back failed need not be submitted again. An accepted message is entered, written back,
 * then removed; after a failure the entry stays, and revisit, called before a row is sent, finds
 * it and repeats the write-back alone. Entries and the in-memory failure counts share one key:
 * server, database and sms id. Server and database are looked up from CurSysInfoId at each call,
 * so the account set must not change between entering a message and removing it.
 */
#include "data/erp/ledgeredsendresultrecorder.h"

#include "app/appcontext.h"
#include "app/dailylog.h"
#include "data/connections/connectionregistry.h"
#include "data/erp/accountdiscovery.h"

#include <exception>

namespace muhe {

namespace {

const auto kLogTag = QStringLiteral("S_10004");

QString reason(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The null characters keep neighbouring parts apart: without them server "a" with database "bc"
// and server "ab" with database "c" would share one count.
QString failureKey(const ErpQueueId& queue, int smsId)
{
    return queue.server + QChar(0) + queue.database + QChar(0) + QString::number(smsId);
}

} // namespace

LedgeredSendResultRecorder::LedgeredSendResultRecorder(SendResultRecorder& recorder, WriteBackLedger& ledger,
                                                       const ConnectionRegistry& registry, const AppContext& context)
    : m_recorder(recorder)
    , m_ledger(ledger)
    , m_registry(registry)
    , m_context(context)
{}

bool LedgeredSendResultRecorder::RecordSendResult(const SentMessage& message, SendOutcome outcome,
                                                  PooledConnection* turn)
{
    // A refused message may be sent again, so it needs no entry; the ledger holds accepted ones
    // only.
    if (outcome != SendOutcome::Success)
        return m_recorder.RecordSendResult(message, outcome, turn);
    // The argument is evaluated before the call, so the entry is committed before the write-back
    // starts. If entering fails, the write-back is still tried, with `entered` false.
    return writeBackEntered(message, enterAccepted({message}), turn);
}

bool LedgeredSendResultRecorder::enterAccepted(const QList<SentMessage>& messages)
{
    if (messages.isEmpty())
        return true;
    try {
        // One lookup serves the whole list, so all messages must belong to the current account
        // set.
        const std::optional<ErpQueueId> queue = currentQueue(messages.first().smsId);
        if (!queue)
            return false;
        QList<LedgerEntry> entries;
        for (const SentMessage& message : messages)
            entries.append({*queue, message.smsId, message.mobile, message.content});
        // One transaction takes all entries or none, which is why a single bool can answer for
        // every message.
        m_ledger.addAll(entries);
        return true;
    } catch (const std::exception& error) {
        for (const SentMessage& message : messages)
            log(message.smsId, QStringLiteral("无法记入待回写清单：") + reason(error));
        return false;
    }
}

bool LedgeredSendResultRecorder::writeBackEntered(const SentMessage& message, bool entered, PooledConnection* turn)
{
    if (m_recorder.RecordSendResult(message, SendOutcome::Success, turn)) {
        if (entered) {
            try {
                if (const std::optional<ErpQueueId> queue = currentQueue(message.smsId))
                    m_ledger.remove(*queue, message.smsId);
            } catch (const std::exception& error) {
                // The ERP already has the result, so a failed removal is only logged and the
                // method still returns true.
                log(message.smsId, QStringLiteral("回写ERP成功，但未能从待回写清单删除：") + reason(error));
            }
        }
        return true;
    }
    // Only entered messages are counted, since only their write-back can be repeated; a message
    // that is not in the ledger is sent again instead.
    if (entered) {
        if (const std::optional<ErpQueueId> queue = currentQueue(message.smsId))
            countFailure(*queue, message.smsId);
    }
    log(message.smsId, entered ? QStringLiteral("短信网关已接受此短信，但回写ERP失败：已记入待回写清单，"
                                                "下次访问此行时只补回写，不再发送")
                               : QStringLiteral("短信网关已接受此短信，但回写ERP失败，也未能记入待回写清单："
                                                "此行下次会再次发送"));
    return false;
}

bool LedgeredSendResultRecorder::writeBackEnteredTogether(const QList<SentMessage>& messages,
                                                          PooledConnection& connection)
{
    if (messages.isEmpty())
        return true;
    if (!m_recorder.RecordAcceptedTogether(messages, connection)) {
        if (const std::optional<ErpQueueId> queue = currentQueue(messages.first().smsId)) {
            // The joint write-back is all or nothing, so its failure counts once against each
            // message, and revisit later takes them singly.
            for (const SentMessage& message : messages)
                countFailure(*queue, message.smsId);
        }
        log(messages.first().smsId, QStringLiteral("短信网关已接受这%1条短信，但一并回写ERP失败：均在待回写清单中，"
                                                   "下次访问时逐条补回写，不再发送")
                                        .arg(messages.size()));
        return false;
    }
    try {
        if (const std::optional<ErpQueueId> queue = currentQueue(messages.first().smsId)) {
            QList<int> ids;
            for (const SentMessage& message : messages)
                ids.append(message.smsId);
            m_ledger.removeAll(*queue, ids);
        }
    } catch (const std::exception& error) {
        log(messages.first().smsId, QStringLiteral("回写ERP成功，但未能从待回写清单删除：") + reason(error));
    }
    return true;
}

LedgeredSendResultRecorder::Revisit LedgeredSendResultRecorder::revisit(const SentMessage& message,
                                                                        PooledConnection* turn)
{
    const std::optional<ErpQueueId> queue = currentQueue(message.smsId);
    // Without a queue the ledger has no key to search by, so the row counts as not sent.
    if (!queue)
        return Revisit::NotSent;
    std::optional<LedgerEntry> entry;
    try {
        entry = m_ledger.find(*queue, message.smsId);
    } catch (const std::exception& error) {
        log(message.smsId, QStringLiteral("无法读取待回写清单，照常发送：") + reason(error));
        return Revisit::NotSent;
    }
    if (!entry)
        return Revisit::NotSent;

    // An sms id alone does not prove it is the same message. If the entry for id 7 holds another
    // number or text than the row now numbered 7, it must not keep the new message from being
    // sent.
    if (entry->mobile != message.mobile || entry->content != message.content) {
        log(message.smsId,
            QStringLiteral("待回写清单中此smsid记的是另一条短信（号码或内容不同）：旧记录作废，照常发送"));
        try {
            m_ledger.remove(*queue, message.smsId);
        } catch (const std::exception& error) {
            // A stale entry left behind does not block the new message: entering it under the same
            // key replaces the old one.
            log(message.smsId, QStringLiteral("无法从待回写清单删除旧记录：") + reason(error));
        }
        return Revisit::NotSent;
    }

    if (!m_recorder.RecordSendResult(message, SendOutcome::Success, turn)) {
        countFailure(*queue, message.smsId);
        log(message.smsId, QStringLiteral("此短信此前已被短信网关接受，不再发送；补回写ERP仍失败，下次访问此行时再试"));
        return Revisit::StillNotWrittenBack;
    }
    // Clears the count once the row is written back, so failedWriteBacks gives 0 for it again.
    m_failures.remove(failureKey(*queue, message.smsId));
    try {
        m_ledger.remove(*queue, message.smsId);
    } catch (const std::exception& error) {
        log(message.smsId, QStringLiteral("补回写ERP成功，但未能从待回写清单删除：") + reason(error));
    }
    return Revisit::WrittenBack;
}

void LedgeredSendResultRecorder::forgetLeftRows(std::optional<int> lowestPendingSmsId)
{
    const std::optional<ErpQueueId> queue = currentQueue(-1);
    if (!queue)
        return;
    try {
        // Relies on pending rows being read in ascending sms id: with 120 as the lowest, entries
        // 118 and 119 go and 120 stays. Without a value, all entries of this queue go; other
        // queues keep theirs.
        if (const int dropped = m_ledger.forgetLeftRows(*queue, lowestPendingSmsId); dropped > 0)
            log(-1, QStringLiteral("%1条待回写记录的行已离开待发队列，记录已删除").arg(dropped));
    } catch (const std::exception& error) {
        log(-1, QStringLiteral("无法整理待回写清单：") + reason(error));
    }
}

void LedgeredSendResultRecorder::countFailure(const ErpQueueId& queue, int smsId)
{
    // A key not seen before starts at 0, so the first failure makes it 1. The counts live in this
    // object only and do not survive a restart, unlike the ledger.
    ++m_failures[failureKey(queue, smsId)];
}

int LedgeredSendResultRecorder::failedWriteBacks(int smsId) const
{
    const std::optional<ErpQueueId> queue = currentQueue(smsId);
    return queue ? m_failures.value(failureKey(*queue, smsId)) : 0;
}

std::optional<ErpQueueId> LedgeredSendResultRecorder::currentQueue(int smsId) const
{
    const int sysInfoId = m_context.CurSysInfoId;
    const std::optional<ConnectionDefinition> definition =
        m_registry.definition(accountDefinitionName(m_context, sysInfoId));
    if (!definition) {
        log(smsId, QStringLiteral("找不到账套%1的连接定义，待回写清单不可用").arg(sysInfoId));
        return std::nullopt;
    }
    // These texts are the ledger key as they stand: if the definition spells the server
    // differently later, earlier entries are no longer found.
    return ErpQueueId{definition->value(QStringLiteral("Server")), definition->value(QStringLiteral("Database"))};
}

void LedgeredSendResultRecorder::log(int smsId, const QString& message) const
{
    WriteErrorLog(m_context.AppDir, m_context.CurSysInfoId, smsId, kLogTag, message);
}

} // namespace muhe
