/*
 * Turns a PEM certificate and key into one OpenSSL context. create() reads both through in-memory
 * BIOs, checks that they belong together and only then fixes the protocol and session settings.
 * The finished object keeps the identity beside the context and owns both.
 */
#include "tlsservercontext.h"

#include "opensslerror.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace muhe::standin {

std::shared_ptr<TlsServerContext> TlsServerContext::create(const TlsIdentity& identity, QString* error)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        *error = openSslError("making a TLS context");
        return nullptr;
    }
    // From here the object owns the context, so the failure return below frees it through the
    // destructor.
    std::shared_ptr<TlsServerContext> result(new TlsServerContext(context, identity));

    BIO* certificateIn =
        BIO_new_mem_buf(identity.certificatePem.constData(), static_cast<int>(identity.certificatePem.size()));
    X509* certificate = certificateIn ? PEM_read_bio_X509(certificateIn, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certificateIn);
    BIO* keyIn = BIO_new_mem_buf(identity.keyPem.constData(), static_cast<int>(identity.keyPem.size()));
    EVP_PKEY* key = keyIn ? PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyIn);
    // The order matters: a null certificate or key stops the chain before OpenSSL sees it, and the
    // last check compares the two once both are loaded.
    const bool usable = certificate && key && SSL_CTX_use_certificate(context, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(context, key) == 1 && SSL_CTX_check_private_key(context) == 1;
    // The context holds its own references, so these are dropped on success and failure alike;
    // both calls accept null.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!usable) {
        *error = openSslError("loading the certificate and key");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    return result;
}

TlsServerContext::TlsServerContext(SSL_CTX* context, TlsIdentity identity)
    : m_context(context)
    , m_identity(std::move(identity))
{}

TlsServerContext::~TlsServerContext()
{
    SSL_CTX_free(m_context);
}

} // namespace muhe::standin
