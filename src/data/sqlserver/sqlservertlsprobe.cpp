/*
 * Tries out how a connection to a SQL Server would be encrypted, without sending a login, and
 * records the outcome in a TlsProbeReport. probeSqlServerTls() finds the port, connects, exchanges
 * PRELOGIN messages and, when the two sides agree on encryption, runs the TLS handshake to read
 * the certificate. OpenSSL works on memory buffers only; the socket carries their contents inside
 * TDS packets. One deadline, set at the start, is handed to the Browser query and the socket, and
 * a step that fails leaves its reason in the report.
 */
#include "data/sqlserver/sqlservertlsprobe.h"

#include "data/connections/connectiondefinition.h"
#include "data/connections/databaseerror.h"
#include "data/sqlserver/deadlinesocket.h"
#include "data/sqlserver/sqlbrowser.h"
#include "data/sqlserver/tdsprelogin.h"

#include <QDateTime>
#include <QtEndian>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace muhe {

namespace {

using Encryption = TlsProbeReport::Encryption;
// Limits what a server can make readMessage() collect when no packet ends the message.
constexpr qsizetype kMaxMessageBytes = 256 * 1024;
constexpr qsizetype kMaxNameCharacters = 512;

// The freeing function is a template argument, so the pointers carry no extra state and early
// returns release the OpenSSL objects.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CertificatePtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

QString openSslProblem()
{
    // Takes the oldest queued error and drops the rest, which would otherwise turn up in a later,
    // unrelated message. With an empty queue the text is empty.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// One TDS message: packets up to the one that ends it.
bool readMessage(DeadlineSocket& socket, QByteArray* payload, QString* problem)
{
    payload->clear();
    for (;;) {
        QByteArray header;
        if (!socket.receiveExactly(tdsprelogin::kHeaderSize, &header)) {
            *problem = socket.error();
            return false;
        }
        // The length is big-endian and counts the header: 0x00 0x2F is 47, so 39 bytes follow
        // TDS's 8-byte header.
        const quint16 length = qFromBigEndian<quint16>(header.constData() + 2);
        // Tested before the body is read: a length below the header's size would make the count
        // passed on below negative.
        if (length < tdsprelogin::kHeaderSize || payload->size() + length > kMaxMessageBytes) {
            *problem = QStringLiteral("服务器的应答不是 TDS 数据");
            return false;
        }
        if (!socket.receiveExactly(length - tdsprelogin::kHeaderSize, payload)) {
            *problem = socket.error();
            return false;
        }
        // The second header byte is the status; its lowest bit marks the last packet of a message.
        if (header[1] & 0x01)
            return true;
    }
}

// What the connection becomes, as FreeTDS decides it from what it asked and what it got.
Encryption agreedEncryption(ErpEncryption::Mode mode, quint8 answer, QString* problem)
{
    using namespace tdsprelogin;
    // Without server support Off and Request go on in clear; only Require refuses.
    if (answer == kEncryptNotSupported) {
        if (mode != ErpEncryption::Mode::Require)
            return Encryption::None;
        *problem = QStringLiteral("服务器不支持加密连接，而 [Erp] Encrypt=require 要求加密");
        return Encryption::Refused;
    }
    if (mode == ErpEncryption::Mode::Off) {
        // Only a server that insists on encryption conflicts with Off; any other answer leaves the
        // connection in clear.
        if (answer == kEncryptRequired) {
            *problem = QStringLiteral("服务器要求加密连接，而 [Erp] Encrypt=off 不加密");
            return Encryption::Refused;
        }
        return Encryption::None;
    }
    // Off and On answer the ON the connections ask for; a server that answers OFF to it
    // encrypts only the login.
    return answer == kEncryptOff ? Encryption::LoginOnly : Encryption::Full;
}

QString nameText(const X509_NAME* name)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    // Without the ESC_MSB flag, letters beyond ASCII come out as readable UTF-8 and not as
    // backslash escapes.
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return QString();
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    // The bytes belong to the BIO, so they are copied here, before it is freed on return.
    return QString::fromUtf8(data, static_cast<qsizetype>(size)).left(kMaxNameCharacters);
}

QString timeText(const ASN1_TIME* time)
{
    std::tm parts{};
    // The null test matters: ASN1_TIME_to_tm() takes null as the current time, which would pass
    // for an expiry date.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return QString();
    // tm counts years from 1900 and months from 0: 126 and 0 make January 2026.
    const QDateTime moment(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                           QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
    return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" UTC");
}

QString fingerprintText(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &size) != 1)
        return QString();
    // SHA-256 gives 32 bytes, shown as 64 hex digits with 31 colons between them.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), size).toHex(':').toUpper());
}

// Under Require the certificate must come from the authorities and name the host, as FreeTDS
// checks it; the handshake goes on either way so that the certificate can be shown.
bool prepareVerification(SSL_CTX* context, SSL* ssl, const ErpEncryption& encryption, const QString& host,
                         QString* problem)
{
    // The other modes leave before the certificate file is read, so an unreadable one does not
    // disturb them.
    if (encryption.mode != ErpEncryption::Mode::Require)
        return true;
    QByteArray authorities;
    try {
        authorities = encryption.authoritiesPem();
    } catch (const DatabaseError& error) {
        *problem = error.message();
        return false;
    }
    if (authorities.isEmpty()) {
        SSL_CTX_set_default_verify_paths(context);
    } else {
        BioPtr in(BIO_new_mem_buf(authorities.constData(), static_cast<int>(authorities.size())));
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        // Reads certificate after certificate until none follows. The store takes its own
        // reference, so ours can be released each time. The session already exists, but it looks
        // up authorities in its context's store and sees these additions.
        while (CertificatePtr certificate{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)})
            X509_STORE_add_cert(store, certificate.get());
        ERR_clear_error(); // the end of the file reads as an error
    }
    X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl);
    const QByteArray name = host.toUtf8();
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData()) != 1)
        X509_VERIFY_PARAM_set1_host(parameters, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

// The TLS handshake, its records inside PRELOGIN packets; the certificate goes into `report`.
void handshake(DeadlineSocket& socket, const ErpEncryption& encryption, const QString& host, TlsProbeReport* report)
{
    ContextPtr context(SSL_CTX_new(TLS_client_method()));
    SslPtr ssl(context ? SSL_new(context.get()) : nullptr);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl || !in || !out) {
        // Until SSL_set_bio() nothing owns the two BIOs, so they are freed by hand; BIO_free()
        // accepts null.
        BIO_free(in);
        BIO_free(out);
        report->problem = QStringLiteral("无法建立 TLS 会话：") + openSslProblem();
        return;
    }
    // The session owns both BIOs from here on; `in` and `out` stay usable while it lives and must
    // not be freed.
    SSL_set_bio(ssl.get(), in, out);
    // What FreeTDS's GnuTLS accepts: TLS 1.0 and later, under Require 1.1 and later ("enable tls v1
    // = no" in our freetds.conf). Before 1.2 the handshake signs with SHA-1, which only security
    // level 0 allows.
    const int oldest = encryption.mode == ErpEncryption::Mode::Require ? TLS1_1_VERSION : TLS1_VERSION;
    SSL_set_min_proto_version(ssl.get(), oldest);
    SSL_set_security_level(ssl.get(), 0);
    SSL_set_cipher_list(ssl.get(), "DEFAULT:@SECLEVEL=0");
    // With this setting a failed check does not stop the client's handshake, but the verdict is
    // still kept for SSL_get_verify_result().
    SSL_set_verify(ssl.get(), SSL_VERIFY_NONE, nullptr);
    if (!prepareVerification(context.get(), ssl.get(), encryption, host, &report->problem))
        return;
    SSL_set_connect_state(ssl.get());

    for (;;) {
        // Consumes what lies in `in` and leaves its own records in `out`; the rest of the loop
        // carries both over the socket.
        const int result = SSL_do_handshake(ssl.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        // Sent before the result is looked at: a finished handshake can leave last records the
        // server still waits for, and a failed one an alert.
        if (size > 0) {
            // A copy, because BIO_reset() discards the buffer that `data` points into.
            const QByteArray records(data, static_cast<qsizetype>(size));
            BIO_reset(out);
            if (!socket.sendAll(tdsprelogin::packets(tdsprelogin::kPreLoginType, records))) {
                report->problem = QStringLiteral("TLS 握手失败：") + socket.error();
                return;
            }
        }
        if (result == 1)
            break;
        // An empty memory BIO reports WANT_READ, which just means that the server's next message
        // is needed. Any other result ends the handshake.
        if (SSL_get_error(ssl.get(), result) != SSL_ERROR_WANT_READ) {
            report->problem = QStringLiteral("TLS 握手失败：") + openSslProblem();
            return;
        }
        QByteArray message;
        QString problem;
        if (!readMessage(socket, &message, &problem)) {
            report->problem = QStringLiteral("TLS 握手失败：") + problem;
            return;
        }
        BIO_write(in, message.constData(), static_cast<int>(message.size()));
    }

    report->tlsVersion = QString::fromLatin1(SSL_get_version(ssl.get()));
    // Version numbers rise with the protocol, so TLS 1.0 and 1.1 count as weak and 1.2 and later
    // do not.
    report->weakTls = SSL_version(ssl.get()) < TLS1_2_VERSION;
    // The get1 call hands over a reference of our own, which CertificatePtr releases.
    const CertificatePtr certificate(SSL_get1_peer_certificate(ssl.get()));
    if (!certificate) {
        report->problem = QStringLiteral("服务器没有出示证书");
        return;
    }
    report->subject = nameText(X509_get_subject_name(certificate.get()));
    report->issuer = nameText(X509_get_issuer_name(certificate.get()));
    report->notAfter = timeText(X509_get0_notAfter(certificate.get()));
    report->sha256Fingerprint = fingerprintText(certificate.get());
    // Without Require no authorities or host name were set, so a verdict would say nothing about
    // the server; `verified` is left untouched.
    if (encryption.mode != ErpEncryption::Mode::Require)
        return;
    const long verdict = SSL_get_verify_result(ssl.get());
    report->verified = verdict == X509_V_OK;
    if (!report->verified)
        report->problem =
            QStringLiteral("服务器证书未通过校验：") + QString::fromLatin1(X509_verify_cert_error_string(verdict));
}

} // namespace

std::optional<quint8> exchangePreLogin(DeadlineSocket& socket, quint8 encryption, QString* problem)
{
    using namespace tdsprelogin;
    QByteArray answer;
    // readMessage() writes its own problem, while a failed send leaves its text in the socket; the
    // empty test below tells them apart. `problem` must therefore come in empty, or an old text
    // would hide the send error.
    if (!socket.sendAll(packets(kPreLoginType, request(encryption))) || !readMessage(socket, &answer, problem)) {
        if (problem->isEmpty())
            *problem = socket.error();
        return std::nullopt;
    }
    const std::optional<quint8> answered = answeredEncryption(answer);
    if (!answered)
        *problem = QStringLiteral("服务器的 PRELOGIN 应答无效");
    return answered;
}

TlsProbeReport probeSqlServerTls(const ServerAddress& address, const ErpEncryption& encryption,
                                 std::chrono::milliseconds timeout)
{
    TlsProbeReport report;
    // Fixed before the Browser is asked, so its time counts: of 10 s, an answer after 3 s leaves 7
    // s for the socket's steps.
    const auto deadline = DeadlineSocket::Clock::now() + timeout;
    quint16 port = kSqlServerPort;
    try {
        // A written port wins and spares the Browser query; without port or instance it is 1433.
        // "ERPSRV\SQL2008,1435" goes straight to 1435.
        port = address.port.isEmpty()
                   ? (address.instance.isEmpty() ? kSqlServerPort
                                                 : sqlbrowser::instancePort(address.host, address.instance, deadline))
                   : portNumber(address.port);
    } catch (const DatabaseError& error) {
        report.problem = error.message();
        return report;
    }

    DeadlineSocket socket(deadline);
    if (!socket.connectTo(address.host, port)) {
        report.problem = socket.error();
        return report;
    }
    using namespace tdsprelogin;
    // Request and Require ask for the same; they differ in which answers agreedEncryption()
    // accepts and in the checks during the handshake.
    const quint8 asked = encryption.mode == ErpEncryption::Mode::Off ? kEncryptNotSupported : kEncryptOn;
    const std::optional<quint8> answered = exchangePreLogin(socket, asked, &report.problem);
    if (!answered)
        return report;
    report.encryption = agreedEncryption(encryption.mode, *answered, &report.problem);
    // LoginOnly needs the handshake too, since the login itself travels encrypted. After None or
    // Refused there is no TLS to start, and the report goes back as it is.
    if (report.encryption == Encryption::LoginOnly || report.encryption == Encryption::Full)
        handshake(socket, encryption, address.host, &report);
    return report;
}

} // namespace muhe
