/*
 * Records each reported send result with the row count read on its arrival.
 */
#include "fakerecorder.h"

namespace muhe::test {

FakeRecorder::FakeRecorder(std::function<qsizetype()> rowCount)
    : m_rowCount(std::move(rowCount))
{}

void FakeRecorder::RecordSendResult(int smsId, SendOutcome outcome)
{
    // Read before locking, so the callback never runs with m_mutex held.
    const qsizetype rows = m_rowCount();
    std::lock_guard lock(m_mutex);
    m_calls.append({smsId, outcome, rows});
}

QList<FakeRecorder::Call> FakeRecorder::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace muhe::test
