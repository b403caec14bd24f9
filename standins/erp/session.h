#pragma once

#include "encryptionmode.h"
#include "sqlerror.h"
#include "tdssocket.h"

#include <QString>

#include <memory>

namespace muhe::standin {

class StandinState;

// One client connection from pre-login to close: login, then SQL batches, RPCs, transaction
// requests and attentions, each answered in turn. Runs on its own thread; blocks only on the
// socket and on SQLite.
class Session {
public:
    Session(StandinState& state, int fd);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void run();
    // From another thread: makes run() return soon.
    void interrupt();

private:
    bool login();
    // PRELOGIN: the encryption both sides agree on, and the TLS handshake it calls for. False when
    // the connection ends here.
    bool preLogin(const TdsSocket::Message& message, EncryptionOutcome* outcome);
    bool handshake();
    enum class Phase { Login, Request };
    // Reads the next message and, while the server (or, for a request, its requests) is frozen,
    // holds it unanswered.
    bool receive(TdsSocket::Message& message, Phase phase = Phase::Login);
    bool send(const QByteArray& reply, bool delayed = true);

    StandinState& m_state;
    std::unique_ptr<TdsSocket> m_socket;
    quint16 m_spid;
    int m_packetSize;
    QString m_user;
    QString m_database;
    MessageLanguage m_language = MessageLanguage::Chinese;
    quint32 m_clientTdsVersion = 0;
};

} // namespace muhe::standin
