#pragma once

#include "applocktable.h"
#include "encryptionmode.h"
#include "sqlerror.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace muhe::standin {

// What every connection of one stand-in shares: where the databases are, the logins, the fault
// switches and the counters. Thread-safe.
class TlsServerContext;

class StandinState {
public:
    explicit StandinState(const QString& dataDir);

    const QString& dataDir() const { return m_dataDir; }

    // The file of a database; empty when the name cannot be a database name (path separators,
    // control characters, a leading dot, more than 128 characters).
    QString databasePath(const QString& name) const;
    // The name under which an existing database is stored, found without regard to case as SQL
    // Server finds it; empty when there is none.
    QString existingDatabase(const QString& name) const;

    void addLogin(const QString& user, const QString& password);
    bool checkLogin(const QString& user, const QString& password) const;
    // Loads the logins kept in the master database.
    void loadLogins();

    std::atomic<bool> rejectLogins{false};
    std::atomic<bool> closeAfterLogin{false};
    std::atomic<int> delayMs{0};
    std::atomic<int> loginCount{0};

    void setProcedureFails(const QString& database, bool on);
    bool procedureFails(const QString& database) const;

    quint16 nextSpid();

    // What PRELOGIN answers say of encryption, and the certificate for the handshakes. A real
    // server offers encryption (at least of the login) whenever it has a certificate, and every
    // SQL Server since 2005 makes one for itself.
    std::atomic<EncryptionMode> encryption{EncryptionMode::On};
    // The TLS version the handshakes speak (OpenSSL's number; 0: TLS 1.2).
    std::atomic<int> tlsVersion{0};
    void setTlsContext(std::shared_ptr<TlsServerContext> context);
    std::shared_ptr<TlsServerContext> tlsContext() const;

    // The TDS version LOGINACK answers (0x74000004 for 7.4, 0x730B0003 for 7.3 as SQL Server
    // 2008 R2 answers) and the server version PRELOGIN and LOGINACK name with it.
    std::atomic<quint32> tdsVersion{0x74000004};
    quint32 serverVersion() const;

    // The language of a login that asks for none: the server's default language.
    std::atomic<MessageLanguage> serverLanguage{MessageLanguage::Chinese};

    // What SERVERPROPERTY('MachineName') and @@SERVERNAME answer.
    void setMachineName(const QString& name);
    QString machineName() const;

    // The last login that arrived (accepted or not): its program name and session language.
    struct LoginSeen {
        QString user;
        QString appName;
        QString language;
        QString database;
    };
    void recordLogin(const LoginSeen& login);
    LoginSeen lastLogin() const;

    // sp_getapplock's locks, shared by every connection.
    AppLockTable appLocks;

    // Fault: a frozen server keeps its connections open and reads what clients send, but answers
    // nothing, not even a login, until it is thawed.
    void setFrozen(bool on);
    // Fault: logins are answered, but what a logged-in client asks (a query, a call) is held
    // unanswered until it is thawed.
    void setRequestsFrozen(bool on);
    // Holds a session that has just read a message (`request`: one after its login) while the
    // server or its requests are frozen; false when the stand-in stops meanwhile.
    bool waitWhileFrozen(bool request);
    // Messages that were held.
    int heldRequests() const { return m_heldRequests.load(); }

    void setStopping(bool on);
    bool stopping() const { return m_stopping.load(); }

private:
    QString m_dataDir;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_logins; // lower-case user -> password
    QSet<QString> m_failingDatabases; // lower-case names
    std::shared_ptr<TlsServerContext> m_tlsContext;
    QString m_machineName = QStringLiteral("ERPSTANDIN");
    LoginSeen m_lastLogin;
    std::atomic<int> m_nextSpid{51};
    std::atomic<bool> m_stopping{false};
    std::mutex m_freezeMutex;
    std::condition_variable m_thawed;
    bool m_frozen = false;
    bool m_requestsFrozen = false;
    std::atomic<int> m_heldRequests{0};
};

} // namespace muhe::standin
