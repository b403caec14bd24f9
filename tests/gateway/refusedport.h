#pragma once

#include <QString>
#include <QtGlobal>

namespace muhe::test {

// A loopback port that refuses every connection: bound for the test's lifetime, never listening,
// so nothing else can take it meanwhile.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    bool isValid() const { return m_port != 0; }
    QString url() const; // http://127.0.0.1:<port>/smsv2

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace muhe::test
