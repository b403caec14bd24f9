/*
 * Supplies a server certificate and its private key as PEM text, either read from two files or
 * generated as a self-signed pair. selfSigned() makes a key, fills and signs a certificate in
 * memory, then prints both as PEM. Failures return nullopt and write a message through `error`,
 * which must not be null. The key, certificate, extensions and BIOs sit in smart pointers, so
 * early returns free them.
 */
#include "tlsidentity.h"

#include "opensslerror.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <memory>

namespace muhe::standin {

namespace {

constexpr qint64 kMaxPemBytes = 1024 * 1024;

// The free function must return void to fit this parameter, which is why BIO uses BIO_free_all:
// BIO_free returns int.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

std::optional<QByteArray> readBounded(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Asking for one byte past the limit tells a file of exactly 1 MiB, which is accepted, from a
    // larger one without reading all of it.
    QByteArray bytes = file.read(kMaxPemBytes + 1);
    if (bytes.size() > kMaxPemBytes) {
        *error = QStringLiteral("%1: larger than 1 MiB").arg(path);
        return std::nullopt;
    }
    return bytes;
}

QByteArray pemOf(BIO* bio)
{
    // The BIO keeps owning the memory behind `data`, so the bytes are copied into the result
    // before the BIO is freed.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool addExtension(X509* certificate, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject because it signs itself; the key identifiers are
    // worked out from it.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    // X509_add_ext stores a copy, so the extension made here is still freed on return; -1 appends
    // it.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

QByteArray subjectAltNames(const QStringList& hostNames)
{
    QStringList entries;
    for (const QString& name : hostNames) {
        const QByteArray text = name.toLatin1();
        unsigned char binary[16];
        const bool address =
            inet_pton(AF_INET, text.constData(), binary) == 1 || inet_pton(AF_INET6, text.constData(), binary) == 1;
        entries << (address ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name;
    }
    return entries.join(u',').toLatin1();
}

} // namespace

std::optional<TlsIdentity> TlsIdentity::fromFiles(const QString& certificateFile, const QString& keyFile,
                                                  QString* error)
{
    const auto certificate = readBounded(certificateFile, error);
    if (!certificate)
        return std::nullopt;
    const auto key = readBounded(keyFile, error);
    if (!key)
        return std::nullopt;
    // The contents are passed on as read; neither file is parsed as PEM here.
    return TlsIdentity{*certificate, *key};
}

std::optional<TlsIdentity> TlsIdentity::selfSigned(const QStringList& hostNames, QString* error)
{
    const auto fail = [error](const char* what) {
        *error = openSslError(what);
        return std::nullopt;
    };
    if (hostNames.isEmpty()) {
        *error = QStringLiteral("a certificate needs at least one host name");
        return std::nullopt;
    }
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        return fail("making a key");
    CertPtr certificate(X509_new());
    if (!certificate)
        return fail("making a certificate");

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return fail("making a serial number");
    serial[0] &= 0x7F; // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // The value is written into the serial number that the certificate already owns, so only the
    // BIGNUM needs freeing, and BN_free accepts null.
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    const QByteArray commonName = hostNames.constFirst().toUtf8();
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // The chain stops at the first failure, and its order matters. The public key must be set
    // before the subject key identifier hashes it, that identifier must exist before the authority
    // one copies it, and signing comes last because it covers all the rest. Version 2 encodes
    // X.509 v3, which extensions need. Validity starts an hour ago, so a client whose clock runs
    // slightly behind does not find the certificate not yet valid, and ends 365 days from now.
    const bool built =
        serialSet && X509_set_version(certificate.get(), 2) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) &&
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600) &&
        X509_set_pubkey(certificate.get(), key.get()) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0) == 1 &&
        X509_set_issuer_name(certificate.get(), name) == 1 &&
        addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE") &&
        addExtension(certificate.get(), NID_subject_key_identifier, "hash") &&
        addExtension(certificate.get(), NID_authority_key_identifier, "keyid:always") &&
        addExtension(certificate.get(), NID_subject_alt_name, subjectAltNames(hostNames)) &&
        X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    if (!built)
        return fail("building the certificate");

    BioPtr certificateOut(BIO_new(BIO_s_mem()));
    BioPtr keyOut(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is given, so the private key comes out as unencrypted PEM that can
    // be loaded without a prompt.
    if (!certificateOut || !keyOut || PEM_write_bio_X509(certificateOut.get(), certificate.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail("writing the certificate");
    return TlsIdentity{pemOf(certificateOut.get()), pemOf(keyOut.get())};
}

} // namespace muhe::standin
