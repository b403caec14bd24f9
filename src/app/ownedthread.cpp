#include "app/ownedthread.h"

namespace muhe {

OwnedThread::OwnedThread(std::function<void()> body)
    : m_end(std::make_shared<End>())
{
    m_thread = std::thread([end = m_end, body = std::move(body)] {
        body();
        {
            std::lock_guard lock(end->mutex);
            end->done = true;
        }
        end->changed.notify_all();
    });
}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept
{
    if (this != &other) {
        release();
        m_end = std::move(other.m_end);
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
    if (!m_end)
        return true;
    std::lock_guard lock(m_end->mutex);
    return m_end->done;
}

bool OwnedThread::joinUntil(std::chrono::steady_clock::time_point deadline)
{
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock lock(m_end->mutex);
        if (!m_end->changed.wait_until(lock, deadline, [this] { return m_end->done; }))
            return false;
    }
    m_thread.join();
    return true;
}

void OwnedThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace muhe
