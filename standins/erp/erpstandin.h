#pragma once

#include "encryptionmode.h"
#include "procedurecall.h"
#include "sqlerror.h"
#include "standinrows.h"
#include "tlsidentity.h"

#include <QList>
#include <QString>

#include <memory>

namespace muhe::standin {

class Listener;
class StandinState;

// A stand-in for the ERP's SQL Server: speaks TDS 7.4 (or 7.3) on a loopback address to FreeTDS
// (tsql, the ODBC driver) and keeps each database in its own SQLite file,
// <dataDir>/<name>.sqlite. It behaves as a Chinese SQL Server does where clients can tell: it
// describes its results in collation Chinese_PRC_CI_AS (nvarchar(n) in n * 2 bytes of UTF-16,
// nvarchar(max) in chunks, varchar(n) in n bytes of code page 936), offers encryption (login only
// unless the client asks for more) with a certificate it makes itself, words its messages in the
// language the login asks for (none: Chinese), and cuts (max) values at the session's TEXTSIZE
// (4096 bytes until the client sets it). Every connection runs on a thread of its own. All
// members may be called from any thread.
class ErpStandin {
public:
    explicit ErpStandin(const QString& dataDir);
    ~ErpStandin();
    ErpStandin(const ErpStandin&) = delete;
    ErpStandin& operator=(const ErpStandin&) = delete;

    // Listens on address:port (an address of 127.0.0.0/8; port 0: a free one). False with `error`
    // set when it cannot (errno EADDRINUSE when the port is taken).
    bool start(quint16 port = 0, QString* error = nullptr, const QString& address = QStringLiteral("127.0.0.1"));
    // Closes the listener and every connection and waits for their threads.
    void stop();
    quint16 port() const;
    const QString& address() const { return m_address; }
    // "address,port", as a login names this server.
    QString serverName() const;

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
    // serverName()); call it after start().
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

    // What PRELOGIN answers offer, for connections from now on: On (the default, as every SQL
    // Server since 2005) and Required need a certificate, a self-signed one for localhost,
    // 127.0.0.1 and the listening address unless setTlsIdentity() gave one; Off does not support
    // encryption. False, with `error` set, when no certificate can be made.
    bool setEncryption(EncryptionMode mode, QString* error = nullptr);
    // The one TLS version the handshakes speak: OpenSSL's TLS1_VERSION, TLS1_1_VERSION or
    // TLS1_2_VERSION (the default).
    bool setTlsVersion(int version, QString* error = nullptr);
    // The TDS version LOGINACK answers: tds::kTdsVersion74 (the default) or tds::kTdsVersion73,
    // as SQL Server 2008 R2 answers a client that asks for 7.4.
    void setTdsVersion(quint32 version);
    // The language of logins that ask for none: Chinese (the default, a Chinese SQL Server) or
    // English (a server whose logins default to us_english).
    void setServerLanguage(MessageLanguage language);
    // What SERVERPROPERTY('MachineName') and @@SERVERNAME answer ("ERPSTANDIN" unless told).
    void setMachineName(const QString& name);
    // The certificate and key the TLS handshakes show; false when they are unusable.
    bool setTlsIdentity(const TlsIdentity& identity, QString* error = nullptr);
    // The certificate the handshakes show (PEM); empty while there is none (the one the stand-in
    // makes itself is made by start(), or by a later setEncryption()).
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
    // The program name and language of the last login packet, and whom it named.
    struct LoginSeen {
        QString user;
        QString appName;
        QString language;
        QString database;
    };
    LoginSeen lastLogin() const;
    // Requests (logins included) that arrived while they were held by either freeze.
    int heldRequests() const;
    // How many grants of sp_getapplock's resource in the database sessions hold.
    int appLockGrants(const QString& database, const QString& resource) const;

private:
    bool makeCertificate(QString* error);

    std::unique_ptr<StandinState> m_state;
    std::unique_ptr<Listener> m_listener;
    QString m_address = QStringLiteral("127.0.0.1");
};

} // namespace muhe::standin
