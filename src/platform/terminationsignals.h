#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace muhe {

// Turns SIGINT, SIGTERM and SIGHUP into a call on the thread of `parent`'s event loop, with the
// signal's number: none of them ends the process by itself. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    TerminationSignals(std::function<void(int signal)> handler, QObject* parent);
    ~TerminationSignals() override;

private:
    void readSignal();

    std::function<void(int)> m_handler;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace muhe
