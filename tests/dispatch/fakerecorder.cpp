/*
 * Appends each reported result under a mutex and always returns true, so calls() can hand out a
 * copy from another thread.
 */
#include "fakerecorder.h"

namespace muhe::test {

FakeRecorder::FakeRecorder(std::function<qsizetype()> rowCount)
    : m_rowCount(std::move(rowCount))
{}

bool FakeRecorder::RecordSendResult(const SentMessage& message, SendOutcome outcome, PooledConnection*)
{
    // Counted before locking, so the callback never runs with m_mutex held.
    const qsizetype rows = m_rowCount();
    std::lock_guard lock(m_mutex);
    m_calls.append({message.smsId, outcome, rows});
    return true;
}

QList<FakeRecorder::Call> FakeRecorder::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace muhe::test
