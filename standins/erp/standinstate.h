#pragma once

#include "applocktable.h"
#include "encryptionmode.h"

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

    // What PRELOGIN answers say of encryption, and the certificate for the handshakes.
    std::atomic<EncryptionMode> encryption{EncryptionMode::Off};
    void setTlsContext(std::shared_ptr<TlsServerContext> context);
    std::shared_ptr<TlsServerContext> tlsContext() const;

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
    std::atomic<int> m_nextSpid{51};
    std::atomic<bool> m_stopping{false};
    std::mutex m_freezeMutex;
    std::condition_variable m_thawed;
    bool m_frozen = false;
    bool m_requestsFrozen = false;
    std::atomic<int> m_heldRequests{0};
};

} // namespace muhe::standin
