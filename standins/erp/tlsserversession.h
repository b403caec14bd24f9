#pragma once

#include <QByteArray>
#include <QString>

using SSL = struct ssl_st;
using BIO = struct bio_st;

namespace muhe::standin {

class TlsServerContext;

// The server end of one TLS session whose records the caller carries: handshake records inside
// TDS PRELOGIN packets, then records straight on the socket. Nothing here touches a socket.
class TlsServerSession {
public:
    explicit TlsServerSession(const TlsServerContext& context);
    ~TlsServerSession();
    TlsServerSession(const TlsServerSession&) = delete;
    TlsServerSession& operator=(const TlsServerSession&) = delete;

    enum class Step { Done, NeedMore, Failed };
    // Takes the client's handshake records and goes as far as they allow; what the server has to
    // say meanwhile waits in takeOutgoing().
    Step handshake(const QByteArray& records);
    // The records the server has made since the last call.
    QByteArray takeOutgoing();
    // Encrypts `plain` into records for takeOutgoing(); false on a TLS error.
    bool encrypt(const QByteArray& plain);
    // Takes records from the client and appends what they decrypt to; false on a TLS error or when
    // the client closed the session.
    bool decrypt(const QByteArray& records, QByteArray* plain);
    // Why the last step failed.
    const QString& error() const { return m_error; }

private:
    bool failed(const char* what, int result);

    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;  // owned by m_ssl
    BIO* m_out = nullptr; // owned by m_ssl
    QString m_error;
};

} // namespace muhe::standin
