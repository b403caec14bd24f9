/*
 * Serves one client connection over TDS from its first packet to its close. run() first lets
 * login() take the client through PRELOGIN, an optional TLS handshake and LOGIN7, then opens the
 * database and acknowledges the login. After that it loops: one message in, one complete reply
 * out. receive() and send() are where the shared StandinState can freeze, delay or stop the
 * exchange. A false from either ends the session.
 */
#include "session.h"

#include "connectioncontext.h"
#include "loginrequest.h"
#include "requesthandler.h"
#include "standinstate.h"
#include "tdssocket.h"
#include "tdswriter.h"
#include "tlsservercontext.h"
#include "tlsserversession.h"

#include <QDebug>

namespace muhe::standin {

namespace {

void loginFailed(TdsWriter& out, const QString& user, MessageLanguage language)
{
    const SqlError error = SqlError::loginFailed(user);
    out.error(error.number, static_cast<quint8>(error.state), static_cast<quint8>(error.severity),
              error.text(language));
    out.done(tds::Token::Done, tds::DoneError);
}

// SQL Server names the database first, then fails the login as a whole.
void databaseRejected(TdsWriter& out, const QString& database, const QString& user, MessageLanguage language)
{
    // Writes no DONE of its own: loginFailed() adds the second error and the one DONE that closes
    // the reply.
    const SqlError error = SqlError::databaseUnavailable(database);
    out.error(error.number, static_cast<quint8>(error.state), static_cast<quint8>(error.severity),
              error.text(language));
    loginFailed(out, user, language);
}

// LOGINACK names the version both speak: the client's when it asks for less than the server's.
void loginAccepted(TdsWriter& out, const QString& database, int packetSize, MessageLanguage language,
                   const StandinState& state, quint32 clientTdsVersion)
{
    // Loaded once, so that the comparison and the answer use the same value. A client asking for
    // 0x72000000 from a server at 0x74000000 gets 0x72000000; one asking for less than 0x71000000
    // gets the server's.
    const quint32 server = state.tdsVersion.load();
    const quint32 agreed = clientTdsVersion >= 0x71000000 && clientTdsVersion < server ? clientTdsVersion : server;
    out.envChange(tds::EnvChange::Database, database, QStringLiteral("master"));
    out.envChangeBytes(tds::EnvChange::Collation,
                       QByteArray(reinterpret_cast<const char*>(tds::kCollation), sizeof tds::kCollation), {});
    out.envChange(tds::EnvChange::Language, languageName(language), {});
    out.loginAck(QStringLiteral("Microsoft SQL Server"), state.serverVersion(), agreed);
    out.envChange(tds::EnvChange::PacketSize, QString::number(packetSize), QString::number(packetSize));
    out.done(tds::Token::Done, tds::DoneFinal);
}

} // namespace

// The default packet size holds until login() accepts another from LOGIN7, so PRELOGIN and
// handshake packets use it.
Session::Session(StandinState& state, int fd)
    : m_state(state)
    , m_socket(std::make_unique<TdsSocket>(fd))
    , m_spid(state.nextSpid())
    , m_packetSize(tds::kDefaultPacketSize)
{}

Session::~Session() = default;

// A thread blocked on the socket would not notice a flag; with the socket shut, receive() fails
// and run() returns. m_socket is set in the constructor and not replaced afterwards, so the
// pointer stays valid for the calling thread.
void Session::interrupt()
{
    m_socket->shutdown();
}

// Replies during login take the default and are delayed too; handshake records bypass this method
// and go straight to the socket.
bool Session::send(const QByteArray& reply, bool delayed)
{
    // The delay ends early when the client cancels (its attention arrives) or the server stops,
    // as a busy SQL Server stops working on a cancelled request.
    const int delay = m_state.delayMs.load();
    if (delayed && delay > 0)
        m_socket->waitReadable(delay);
    // Checked after the wait, since the server may have been stopped meanwhile; the reply is then
    // dropped.
    if (m_state.stopping())
        return false;
    return m_socket->write(reply, m_packetSize, m_spid);
}

bool Session::receive(TdsSocket::Message& message, Phase phase)
{
    // The message is read before the freeze is looked at, so a frozen server has taken the request
    // and merely stays silent. The flag tells requests from login messages, which lets requests
    // freeze while logins go on.
    return m_socket->read(message) && m_state.waitWhileFrozen(phase == Phase::Request);
}

bool Session::preLogin(const TdsSocket::Message& message, EncryptionOutcome* outcome)
{
    PreLoginRequest request;
    if (!PreLoginRequest::parse(message.payload, request)) {
        qWarning().noquote() << "erp-standin: malformed PRELOGIN message";
        return false;
    }
    // The outcome is handed out before the reply is sent, because login() needs it later to decide
    // whether TLS ends after LOGIN7.
    const EncryptionAgreement agreement = negotiateEncryption(m_state.encryption.load(), request.encryption);
    *outcome = agreement.outcome;
    if (!send(preLoginReply(agreement.reply, m_state.serverVersion())))
        return false;
    // A refused client has already been sent the reply, so it can see the server's encryption
    // setting before the connection closes. LoginOnly and Full need the same handshake and differ
    // only in login().
    switch (agreement.outcome) {
    case EncryptionOutcome::Clear:
        return true;
    case EncryptionOutcome::Refused:
        return false;
    case EncryptionOutcome::LoginOnly:
    case EncryptionOutcome::Full:
        return handshake();
    }
    return false;
}

// The client's handshake records arrive in PRELOGIN packets and the server's go back in them.
bool Session::handshake()
{
    // Null when the server has no TLS context, which ends the connection. The shared pointer keeps
    // the context alive for the whole handshake.
    const std::shared_ptr<TlsServerContext> context = m_state.tlsContext();
    if (!context)
        return false;
    auto tls = std::make_unique<TlsServerSession>(*context);
    TdsSocket::Message message;
    for (;;) {
        if (!receive(message))
            return false;
        if (message.type != tds::PacketType::PreLogin) {
            qWarning().noquote() << "erp-standin: a client sent packet type" << static_cast<int>(message.type)
                                 << "during the TLS handshake";
            return false;
        }
        // Outgoing records are sent before the step is judged: the last flight of a finished
        // handshake, or an alert from a failed one, still has to reach the client.
        const TlsServerSession::Step step = tls->handshake(message.payload);
        const QByteArray records = tls->takeOutgoing();
        if (!records.isEmpty() && !m_socket->write(records, m_packetSize, m_spid, tds::PacketType::PreLogin))
            return false;
        if (step == TlsServerSession::Step::Failed) {
            qWarning().noquote() << "erp-standin:" << tls->error();
            return false;
        }
        if (step == TlsServerSession::Step::Done)
            break;
    }
    // Comes after the last handshake records have been written inside PRELOGIN packets; from here
    // the socket owns the TLS session.
    m_socket->startTls(std::move(tls));
    return true;
}

// Accepts LOGIN7 either first or after PRELOGIN. A malformed or unexpected message ends the
// connection without a reply, whereas refused credentials or an unknown database are answered with
// an error. m_user and m_database are set only on success.
bool Session::login()
{
    TdsSocket::Message message;
    if (!receive(message))
        return false;
    EncryptionOutcome encryption = EncryptionOutcome::Clear;
    if (message.type == tds::PacketType::PreLogin) {
        // The second receive() replaces the PRELOGIN in `message` with what should be the LOGIN7.
        if (!preLogin(message, &encryption) || !receive(message))
            return false;
    } else if (m_state.encryption.load() == EncryptionMode::Required) {
        return false; // a client that skips PRELOGIN cannot encrypt
    }
    if (message.type != tds::PacketType::Login7)
        return false;
    // SQL Server encrypts only the login packet when the client asked for no more.
    if (encryption == EncryptionOutcome::LoginOnly)
        m_socket->stopTls();

    LoginRequest request;
    if (!LoginRequest::parse(message.payload, request)) {
        qWarning().noquote() << "erp-standin: malformed LOGIN7 message";
        return false;
    }
    // A size out of range, 0 included, is not an error; the default stays. Comparing unsigned
    // before the cast keeps huge values from turning negative.
    if (request.packetSize >= static_cast<quint32>(tds::kMinPacketSize) &&
        request.packetSize <= static_cast<quint32>(tds::kMaxPacketSize))
        m_packetSize = static_cast<int>(request.packetSize);

    // Settled before any check, so that a refusal is already worded in the client's language.
    m_language = messageLanguageOf(request.language, m_state.serverLanguage.load());
    m_clientTdsVersion = request.tdsVersion;
    // Recorded ahead of the checks, so refused logins are recorded too.
    m_state.recordLogin({request.userName, request.appName, request.language, request.database});
    TdsWriter out;
    // rejectLogins refuses even a correct password, with the same error as a wrong one.
    if (m_state.rejectLogins.load() || !m_state.checkLogin(request.userName, request.password)) {
        loginFailed(out, request.userName, m_language);
        send(out.data());
        return false;
    }
    const QString database = request.database.isEmpty() ? QStringLiteral("master") : request.database;
    if (m_state.existingDatabase(database).isEmpty()) {
        databaseRejected(out, database, request.userName, m_language);
        send(out.data());
        return false;
    }
    m_user = request.userName;
    m_database = database;
    return true;
}

void Session::run()
{
    // The client sees the connection end as soon as the session does, not when the thread is reaped.
    struct Closer {
        // Bound to the socket so that every return from run() shuts it, failed logins included.
        TdsSocket& socket;
        ~Closer() { socket.shutdown(); }
    } closer{*m_socket};
    if (!login())
        return;

    // Declared before the handler, which refers to it, and so destroyed after it.
    ConnectionContext connection(m_state, m_spid);
    connection.language = m_language;
    QString error;
    TdsWriter out;
    // Opening can fail even though login() found the name; the client then gets the same rejection
    // as for an unknown database.
    if (!connection.useDatabase(m_database, &error)) {
        qWarning().noquote() << "erp-standin:" << error;
        databaseRejected(out, m_database, m_user, m_language);
        send(out.data());
        return;
    }
    loginAccepted(out, connection.database(), m_packetSize, m_language, m_state, m_clientTdsVersion);
    ++m_state.loginCount;
    // With closeAfterLogin set the client sees a successful login and then a closed connection.
    if (!send(out.data()) || m_state.closeAfterLogin.load())
        return;

    RequestHandler handler(connection);
    TdsSocket::Message message;
    while (!m_state.stopping() && receive(message, Phase::Request)) {
        // One writer serves all replies, so the previous one has to be cleared first.
        out.clear();
        switch (message.type) {
        case tds::PacketType::SqlBatch:
            handler.sqlBatch(message.payload, out);
            break;
        case tds::PacketType::Rpc:
            handler.rpc(message.payload, out);
            break;
        case tds::PacketType::TransactionManager:
            handler.transactionRequest(message.payload, out);
            break;
        case tds::PacketType::Attention:
            handler.attention(out);
            break;
        default:
            qWarning().noquote() << "erp-standin: unexpected packet type" << static_cast<int>(message.type)
                                 << "from a client; closing its connection";
            return;
        }
        // A client reads until a final DONE; without one it would go on waiting for the rest of
        // the reply.
        if (!out.hasDone())
            out.done(tds::Token::Done, tds::DoneFinal);
        out.finishReply();
        // The acknowledgement of an attention is not delayed. The attention is what cuts short the
        // delay of the reply before it, and the client is waiting for it.
        if (!send(out.data(), message.type != tds::PacketType::Attention))
            return;
    }
}

} // namespace muhe::standin
