#pragma once

#include "app/mainthreadhandover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace muhe {

// Hands a background thread's tasks to the main thread, to run there with a widget, and makes
// the thread wait for each. The tasks run in the application's context and find the widget
// there, so the thread may outlive the widget (a login test, a time-server request that takes
// its time-out): once the widget is gone, or its owner has cut the hand-over, tasks are dropped
// and nothing the thread does reaches the user. Share it with the thread (std::shared_ptr).
class WidgetHandOver {
public:
    // On the main thread, which the application object belongs to.
    explicit WidgetHandOver(QWidget* widget);

    // False when the task was dropped.
    bool run(const std::function<void(QWidget&)>& task);
    // The owner's end (main thread): waiting tasks are released, later ones dropped.
    void cut();
    bool isCut() const;

private:
    QPointer<QWidget> m_widget; // read on the main thread only
    MainThreadHandOver m_handOver;
};

} // namespace muhe
