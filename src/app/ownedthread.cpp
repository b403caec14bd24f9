/*
 * Runs a function on a thread and signals its return through a shared object, which lets the owner
 * wait with a deadline that std::thread itself lacks.
 */
#include "app/ownedthread.h"

namespace muhe {

OwnedThread::OwnedThread(std::function<void()> body)
    : m_ended(std::make_shared<WakeSignal>())
{
    m_thread = std::thread([ended = m_ended, body = std::move(body)] {
        body();
        ended->notify();
    });
}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept
{
    if (this != &other) {
        // Assigning over a std::thread that is still joinable would terminate the process.
        release();
        m_ended = std::move(other.m_ended);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

OwnedThread::~OwnedThread()
{
    release();
}

void OwnedThread::release()
{
    if (!m_thread.joinable())
        return;
    if (finished())
        m_thread.join();
    else
        m_thread.detach();
}

bool OwnedThread::finished() const
{
    // A moved-from object has no signal and counts as finished.
    return !m_ended || m_ended->count() != 0;
}

bool OwnedThread::joinUntil(std::chrono::steady_clock::time_point deadline)
{
    if (!m_thread.joinable())
        return true;
    // The count starts at 0 and moves once, so a body that has already returned ends this wait
    // immediately.
    if (!m_ended->waitUntil(0, deadline))
        return false;
    m_thread.join();
    return true;
}

void OwnedThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace muhe
