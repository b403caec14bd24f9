/*
 * Builds an OpenSSL server context from a PEM certificate and key and pins it to a single protocol
 * version. create() loads and checks the identity before it sets the versions and options, and
 * hands out a shared object whose destructor frees the context. tlsVersionNumber() turns a written
 * version into the number create() takes.
 */
#include "tlsservercontext.h"

#include "opensslerror.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace muhe::standin {

std::shared_ptr<TlsServerContext> TlsServerContext::create(const TlsIdentity& identity, QString* error, int version)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        *error = openSslError("making a TLS context");
        return nullptr;
    }
    // Takes ownership before the identity is loaded, so that the early return below frees the
    // context as well.
    std::shared_ptr<TlsServerContext> result(new TlsServerContext(context, identity));

    BIO* certificateIn =
        BIO_new_mem_buf(identity.certificatePem.constData(), static_cast<int>(identity.certificatePem.size()));
    // Reads the first certificate in the PEM; others after it are not loaded.
    X509* certificate = certificateIn ? PEM_read_bio_X509(certificateIn, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certificateIn);
    BIO* keyIn = BIO_new_mem_buf(identity.keyPem.constData(), static_cast<int>(identity.keyPem.size()));
    EVP_PKEY* key = keyIn ? PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyIn);
    // The last check catches a certificate and key that are each readable but do not belong
    // together.
    const bool usable = certificate && key && SSL_CTX_use_certificate(context, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(context, key) == 1 && SSL_CTX_check_private_key(context) == 1;
    // The context holds its own references by now, so these are dropped on success and failure
    // alike; both calls accept null.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!usable) {
        *error = openSslError("loading the certificate and key");
        return nullptr;
    }
    const int spoken = version == 0 ? TLS1_2_VERSION : version;
    SSL_CTX_set_min_proto_version(context, spoken);
    // The same minimum and maximum leave the client no other version to negotiate.
    SSL_CTX_set_max_proto_version(context, spoken);
    // Versions before 1.2 sign their handshake with SHA-1, which only security level 0 allows.
    if (spoken < TLS1_2_VERSION) {
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
    }
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    // With neither tickets nor a cache there is nothing to resume, so a returning client goes
    // through a full handshake.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    return result;
}

int tlsVersionNumber(const QString& text)
{
    if (text == u"1.0")
        return TLS1_VERSION;
    if (text == u"1.1")
        return TLS1_1_VERSION;
    if (text == u"1.2")
        return TLS1_2_VERSION;
    // create() reads 0 as its default, 1.2, so a caller that wants to reject an unknown text has
    // to check for 0 itself.
    return 0;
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
