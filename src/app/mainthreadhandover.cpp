/*
 * Posts a task to the context's event loop and blocks the caller on a condition variable until the
 * task has finished or shutdown() is called. One mutex in the shared state guards the shutdown
 * flag and the flags of each pending task. Queued tasks hold their own references to both, so late
 * delivery finds them alive.
 */
#include "app/mainthreadhandover.h"

#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace muhe {

// Shared with the queued tasks, which may still be delivered after the hand-over is gone.
struct MainThreadHandOver::State {
    std::mutex mutex;
    std::condition_variable done;
    bool shutDown = false;
};

struct MainThreadHandOver::Pending {
    std::function<void()> task;
    std::exception_ptr error;
    bool finished = false;
    bool cancelled = false;
};

MainThreadHandOver::MainThreadHandOver(QObject* context)
    : m_context(context)
    , m_state(std::make_shared<State>())
{}

MainThreadHandOver::~MainThreadHandOver()
{
    shutdown();
}

bool MainThreadHandOver::isShutDown() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->shutDown;
}

bool MainThreadHandOver::run(const std::function<void()>& task)
{
    if (isShutDown() || !m_context)
        return false;
    // Queuing here would deadlock: this thread would wait for an event that only it can deliver.
    if (QThread::currentThread() == m_context->thread()) {
        task();
        return true;
    }
    auto pending = std::make_shared<Pending>();
    pending->task = task;
    const std::shared_ptr<State> state = m_state;
    const bool posted = QMetaObject::invokeMethod(
        m_context.data(),
        [state, pending] {
            {
                std::lock_guard lock(state->mutex);
                if (pending->cancelled)
                    return;
            }
            // Nothing may escape into the event loop, and the caller must be released whatever
            // the task does: its exception goes back to the caller.
            std::exception_ptr error;
            try {
                // Runs without the mutex, so shutdown() and other callers are not held up by a
                // long task.
                pending->task();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(state->mutex);
                pending->error = error;
                pending->finished = true;
            }
            // All callers share one condition variable, so waking a single one could pick a caller
            // whose own task is not finished.
            state->done.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted)
        return false;
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return pending->finished || state->shutDown; });
    // A finished task counts even if shutdown came meanwhile. Otherwise the mark is set under the
    // mutex the queued task checks first, so a task not yet begun is skipped.
    if (!pending->finished) {
        pending->cancelled = true;
        return false;
    }
    if (pending->error)
        std::rethrow_exception(pending->error);
    return true;
}

void MainThreadHandOver::shutdown()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->shutDown = true;
    }
    m_state->done.notify_all();
}

} // namespace muhe
