#pragma once

#include "ui/widgethandover.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QWidget;

namespace muhe {

class OwnedThread;

// A widget's long job (a check, a download, a login test, a time-server request): one at a time
// on a thread of its own, optionally under the wait overlay, with its result handed to the widget
// on the main thread if the widget is still there. The thread keeps no reference to the widget,
// so nobody waits for it: once the widget or this object (its owner) is gone, whatever the job
// still hands over is dropped and the job ends alone.
class WidgetJob {
public:
    // Runs a job's body on a thread; by default a thread of this object's own.
    using Runner = std::function<void(std::function<void()>)>;

    struct Options {
        // Unless empty: the wait overlay's text over the widget while the job runs.
        QString overlay = QString();
        // The job uses what the program owns (the context, the registry): while it runs, the
        // program's end leaves at once instead of destroying them (LingeringThreads).
        bool usesProgram = false;
    };

    // What the job's thread has of the widget.
    class Link {
    public:
        explicit Link(std::shared_ptr<WidgetHandOver> handOver)
            : m_handOver(std::move(handOver))
        {}
        // Runs `task` with the widget on the main thread and waits until it has run; false when it
        // was dropped.
        template <typename Widget> bool run(const std::function<void(Widget&)>& task) const
        {
            return m_handOver->run([&task](QWidget& widget) { task(static_cast<Widget&>(widget)); });
        }
        // The widget's owner has let it go: the job may stop early.
        bool gone() const { return m_handOver->isCut(); }

    private:
        std::shared_ptr<WidgetHandOver> m_handOver;
    };

    // On the main thread. `runner`: where the jobs run (the dispatch service's threads, which the
    // service waits for at its end); none: a thread of this object's own.
    explicit WidgetJob(QWidget* widget, Runner runner = {});
    ~WidgetJob();
    WidgetJob(const WidgetJob&) = delete;
    WidgetJob& operator=(const WidgetJob&) = delete;

    // From start() until the job has ended, or, for a job with a result, until that result is
    // handed to the widget.
    bool running() const { return *m_running; }

    // Starts `job(link)` unless a job is running (then false); what it returns goes to
    // `done(widget, result)` on the main thread.
    template <typename Widget, typename Job, typename Done> bool start(const Options& options, Job job, Done done)
    {
        using Result = std::invoke_result_t<Job&, const Link&>;
        return begin(options, [job = std::move(job), done = std::move(done)](const Link& link) mutable {
            auto result = std::make_shared<Result>(job(link));
            return std::function<void(QWidget&)>(
                [done, result](QWidget& widget) { done(static_cast<Widget&>(widget), *result); });
        });
    }
    // The same for a job without result: it is over when `job` returns.
    template <typename Job> bool start(const Options& options, Job job)
    {
        return begin(options, [job = std::move(job)](const Link& link) mutable {
            job(link);
            return std::function<void(QWidget&)>();
        });
    }

private:
    // `body` runs the job and returns what is to be done with its result on the main thread.
    bool begin(const Options& options, std::function<std::function<void(QWidget&)>(const Link&)> body);

    Runner m_runner;
    std::shared_ptr<WidgetHandOver> m_handOver;
    // Shared with the job's thread, which clears it at the end of a job without result.
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<OwnedThread> m_thread;
};

} // namespace muhe
