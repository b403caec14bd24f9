/*
 * Runs the server end of a TLS session entirely in memory. Client records are written into one
 * memory BIO, OpenSSL works on them, and whatever it produces collects in the other until
 * takeOutgoing() fetches it. The caller therefore has to fetch and send after handshake() and
 * encrypt(). A constructor failure leaves its reason in the error text.
 */
#include "tlsserversession.h"

#include "opensslerror.h"
#include "tlsservercontext.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace muhe::standin {

TlsServerSession::TlsServerSession(const TlsServerContext& context)
    : m_ssl(SSL_new(context.handle()))
    , m_in(BIO_new(BIO_s_mem()))
    , m_out(BIO_new(BIO_s_mem()))
{
    if (!m_ssl || !m_in || !m_out) {
        m_error = openSslError("making a TLS session");
        return;
    }
    // Hands both BIOs to the session, which is why the destructor frees them separately only when
    // there is no session.
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

TlsServerSession::~TlsServerSession()
{
    if (m_ssl) {
        SSL_free(m_ssl); // frees both BIOs
    } else {
        BIO_free(m_in);
        BIO_free(m_out);
    }
}

// Needs the result of the call that has just failed, because SSL_get_error() judges it together
// with OpenSSL's current error queue.
bool TlsServerSession::failed(const char* what, int result)
{
    const int reason = SSL_get_error(m_ssl, result);
    m_error = reason == SSL_ERROR_ZERO_RETURN
                  ? QStringLiteral("%1: the client closed the session").arg(QString::fromLatin1(what))
                  : openSslError(what);
    return false;
}

TlsServerSession::Step TlsServerSession::handshake(const QByteArray& records)
{
    if (!m_ssl)
        return Step::Failed;
    if (!records.isEmpty() && BIO_write(m_in, records.constData(), static_cast<int>(records.size())) <= 0) {
        m_error = openSslError("taking handshake records");
        return Step::Failed;
    }
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1)
        return Step::Done;
    // An empty input BIO asks for a retry instead of reporting an end, so a flight cut in the
    // middle of a record just waits for the next call.
    if (SSL_get_error(m_ssl, result) == SSL_ERROR_WANT_READ)
        return Step::NeedMore;
    failed("TLS handshake", result);
    return Step::Failed;
}

QByteArray TlsServerSession::takeOutgoing()
{
    QByteArray out;
    if (!m_out)
        return out;
    char* data = nullptr;
    const long size = BIO_get_mem_data(m_out, &data);
    if (size > 0)
        out = QByteArray(data, static_cast<qsizetype>(size));
    // Empties the BIO, so the bytes had to be copied out first.
    BIO_reset(m_out);
    return out;
}

bool TlsServerSession::encrypt(const QByteArray& plain)
{
    if (!m_ssl)
        return false;
    if (plain.isEmpty())
        return true;
    const int result = SSL_write(m_ssl, plain.constData(), static_cast<int>(plain.size()));
    return result == plain.size() || failed("encrypting", result);
}

bool TlsServerSession::decrypt(const QByteArray& records, QByteArray* plain)
{
    if (!m_ssl)
        return false;
    if (!records.isEmpty() && BIO_write(m_in, records.constData(), static_cast<int>(records.size())) <= 0) {
        m_error = openSslError("taking records");
        return false;
    }
    char buffer[16 * 1024];
    // One call may bring several records or part of one: reading goes on until the input runs dry,
    // and an incomplete record stays in the BIO for the next call.
    for (;;) {
        const int result = SSL_read(m_ssl, buffer, sizeof buffer);
        if (result > 0) {
            plain->append(buffer, result);
            continue;
        }
        if (SSL_get_error(m_ssl, result) == SSL_ERROR_WANT_READ)
            return true;
        return failed("decrypting", result);
    }
}

} // namespace muhe::standin
