#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace muhe {

// Runs tasks of background threads on the main thread and makes the caller wait until each has
// run; on the main thread itself a task runs at once. Before the main thread joins the
// background threads it calls shutdown(): waiting callers are released and later tasks are
// dropped, so no thread can wait for a main thread that is waiting for it.
class MainThreadHandOver {
public:
    // `context` lives on the main thread; tasks run in its thread's event loop.
    explicit MainThreadHandOver(QObject* context);
    ~MainThreadHandOver();
    MainThreadHandOver(const MainThreadHandOver&) = delete;
    MainThreadHandOver& operator=(const MainThreadHandOver&) = delete;

    // False when the task was dropped because of shutdown(). An exception of the task reaches
    // the caller, on its own thread, once the task has ended.
    bool run(const std::function<void()>& task);
    void shutdown();
    bool isShutDown() const;

private:
    struct State;
    struct Pending;

    QPointer<QObject> m_context;
    std::shared_ptr<State> m_state;
};

} // namespace muhe
