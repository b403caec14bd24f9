#pragma once

#include "tlsidentity.h"

#include <QString>

#include <memory>

using SSL_CTX = struct ssl_ctx_st;

namespace muhe::standin {

// The server side's TLS settings, shared by every connection: the identity, TLS 1.2 only (what
// SQL Server speaks inside TDS 7.x), no session tickets (nothing may follow the handshake's
// last flight, which travels inside PRELOGIN packets).
class TlsServerContext {
public:
    // Nothing, with `error` set, when the certificate or key is unusable or they do not match.
    static std::shared_ptr<TlsServerContext> create(const TlsIdentity& identity, QString* error);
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

} // namespace muhe::standin
