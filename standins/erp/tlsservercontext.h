#pragma once

#include "tlsidentity.h"

#include <QString>

#include <memory>

using SSL_CTX = struct ssl_ctx_st;

namespace muhe::standin {

// The server side's TLS settings, shared by every connection: the identity, one TLS version (1.2
// unless told: what SQL Server speaks inside TDS 7.x; 1.0 for SQL Server 2008 R2 to 2014 without
// their TLS 1.2 updates), no session tickets (nothing may follow the handshake's last flight,
// which travels inside PRELOGIN packets).
class TlsServerContext {
public:
    // Nothing, with `error` set, when the certificate or key is unusable or they do not match.
    // `version` is OpenSSL's (TLS1_VERSION, TLS1_1_VERSION, TLS1_2_VERSION).
    static std::shared_ptr<TlsServerContext> create(const TlsIdentity& identity, QString* error, int version = 0);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    SSL_CTX* handle() const { return m_context; }
    const TlsIdentity& identity() const { return m_identity; }

private:
    TlsServerContext(SSL_CTX* context, TlsIdentity identity);

    SSL_CTX* m_context;
    TlsIdentity m_identity;
};

// OpenSSL's number of a TLS version written "1.0", "1.1" or "1.2"; 0 for anything else.
int tlsVersionNumber(const QString& text);

} // namespace muhe::standin
