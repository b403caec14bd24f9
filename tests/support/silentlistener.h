#pragma once

#include <QString>
#include <QtGlobal>

namespace muhe::test {

// A loopback port that takes connections (the system completes them) but never reads or answers:
// a server that has stopped talking.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString baseUrl() const; // http://127.0.0.1:<port>
    // Whether anything has connected since the last call.
    bool contacted();

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace muhe::test
