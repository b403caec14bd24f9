#pragma once

#include <QString>
#include <QtGlobal>

namespace muhe::test {

// A loopback port held for the test's lifetime, so that nothing else takes it meanwhile.
class LoopbackPort {
public:
    enum class Kind {
        Refusing, // bound but never listening: every connection is refused
        Silent,   // connections complete, but nobody reads or answers: a server that stopped talking
    };

    explicit LoopbackPort(Kind kind);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString baseUrl() const; // http://127.0.0.1:<port>
    // Whether anything has connected to a silent port since the last call.
    bool contacted();

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace muhe::test
