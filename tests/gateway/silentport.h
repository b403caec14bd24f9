#pragma once

#include <QtGlobal>

namespace muhe::test {

// A loopback port that takes connections but never answers: it tells whether anything connected.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // Whether a connection has arrived since the last call.
    bool contacted();

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace muhe::test
