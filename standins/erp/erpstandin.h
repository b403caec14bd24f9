#pragma once

#include "encryptionmode.h"
#include "procedurecall.h"
#include "standinrows.h"
#include "tlsidentity.h"

#include <QList>
#include <QString>

#include <memory>

namespace muhe::standin {

class Listener;
class StandinState;

// A stand-in for the ERP's SQL Server: speaks TDS 7.4 on 127.0.0.1 to FreeTDS (tsql, the ODBC
// driver) and keeps each database in its own SQLite file, <dataDir>/<name>.sqlite. It describes
// its results as a Chinese SQL Server does (collation Chinese_PRC_CI_AS): nvarchar(n) in n * 2
// bytes of UTF-16, nvarchar(max) in chunks, varchar(n) in n bytes of code page 936.
// Every connection runs on a thread of its own. All members may be called from any thread.
class ErpStandin {
public:
    explicit ErpStandin(const QString& dataDir);
    ~ErpStandin();
    ErpStandin(const ErpStandin&) = delete;
    ErpStandin& operator=(const ErpStandin&) = delete;

    // Listens on 127.0.0.1:port (0: a free port). False with `error` set when it cannot.
    bool start(quint16 port = 0, QString* error = nullptr);
    // Closes the listener and every connection and waits for their threads.
    void stop();
    quint16 port() const;

    // Seeding. Each returns false, with a log line saying why, when it fails. Logins are kept in
    // the data folder's master database and so outlive the object.
    bool addLogin(const QString& user, const QString& password);
    bool createSystemDatabase(const QString& name);
    bool createAccountDatabase(const QString& name, bool withLoginFlag);
    // Drops oa_sms with its rows and declares it anew with a content column of `contentType`
    // ("nvarchar(max)", "varchar(500)", ...).
    bool redeclareQueueContent(const QString& accountDb, const QString& contentType, QString* error = nullptr);
    bool addAccountSet(const QString& systemDb, const AccountSetRow& row);
    // The xt_sysinfo row of an account set whose database lies on this server (srvname
    // "127.0.0.1,<port>"); call it after start().
    AccountSetRow localAccountSet(int id, const QString& name, const QString& database, const QString& user,
                                  const QString& password) const;
    // Adds a queue row; returns its smsid (the next free one for -1), or -1 on failure.
    int enqueue(const QString& accountDb, const QString& mobile, const QString& content, int smsid = -1,
                int sendtimes = 0, int billstate = 0);
    QList<QueueRow> queue(const QString& accountDb) const;
    // Every oa_mysms call that reached the database, oldest first, also those whose transaction was
    // rolled back and those the fault switch made fail. Another process finds them in the tables
    // standin_calls and standin_call_params of the database file.
    // Calls rejected for their argument list (too many, missing) are not among them.
    QList<ProcedureCall> procedureCalls(const QString& accountDb) const;
    // Runs T-SQL (translated as for clients) or SQLite statements on a database.
    bool exec(const QString& database, const QString& sql, QString* error = nullptr);

    // What PRELOGIN answers offer, for connections from now on: Off (the default) does not
    // support encryption; On and Required need a certificate, a self-signed one for localhost and
    // 127.0.0.1 unless setTlsIdentity() gave one. False, with `error` set, when none can be made.
    bool setEncryption(EncryptionMode mode, QString* error = nullptr);
    // The certificate and key the TLS handshakes show; false when they are unusable.
    bool setTlsIdentity(const TlsIdentity& identity, QString* error = nullptr);
    // The certificate the handshakes show (PEM); empty while there is none.
    QByteArray certificatePem() const;

    // Fault switches, effective for the next request.
    void setRejectLogins(bool on);
    void setCloseAfterLogin(bool on);
    void setDelayMs(int ms);
    void setProcedureFails(const QString& accountDb, bool on);
    // Freezes the server: connections stay open and requests are read, but none is answered (a
    // login neither) until it is thawed; stop() still ends everything at once.
    void setFrozen(bool on);
    // Answers logins but holds every request after one (a query, a call) unanswered until it is
    // thawed; stop() still ends everything at once.
    void setRequestsFrozen(bool on);

    // Successful logins so far.
    int loginCount() const;
    // Requests (logins included) that arrived while they were held by either freeze.
    int heldRequests() const;
    // How many grants of sp_getapplock's resource in the database sessions hold.
    int appLockGrants(const QString& database, const QString& resource) const;

private:
    std::unique_ptr<StandinState> m_state;
    std::unique_ptr<Listener> m_listener;
};

} // namespace muhe::standin
