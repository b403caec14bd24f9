#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>

namespace muhe {

// The freetds.conf of this process, for what FreeTDS takes only from such a file: the
// authorities that a server's certificate must come from and the check of its host name. It
// lives in a private folder of ours (owner only, removed however the process ends; those that
// killed processes left go when the next one starts) and FREETDSCONF names it. Connections that
// need it name one of its sections with SERVERNAME=; all others give everything in the
// connection string with SERVER=.
// FreeTDS's ODBC driver reads freetds.conf only for SERVERNAME= (or a DSN's): it then tries
// $FREETDSCONF, $FREETDS/etc/freetds.conf, ~/.freetds.conf and /etc/freetds/freetds.conf in
// turn, applying the [global] of each file it opens, and stops at the first that holds the
// section. Every section it is asked for is in our file, so the user's files are never opened.
class FreeTdsConfig {
public:
    // Removes the folders of this user's processes that no longer run, makes this process's
    // folder and sets FREETDSCONF, once per process. Environment changes are not safe
    // while other threads run: the programs call this first thing; it is also called, to no
    // effect then, before the first connection that needs it.
    static void prepareProcess();

    // Where a server is and which authorities vouch for it.
    struct Server {
        QString host;
        QString port;              // a named instance's is found before (SQL Server Browser)
        QByteArray authoritiesPem; // empty: the system's trusted authorities
    };

    // The name of a section that makes FreeTDS require encryption to `server` in TLS 1.1 or
    // later (TLS 1.0 is off: FreeTDS's GnuTLS turns off no other version), verify its certificate
    // against the authorities and check its host name; the same server gets the same section.
    // Throws DatabaseError when a value could not be written safely or the file not at all.
    static QString encryptedSection(const Server& server);

private:
    FreeTdsConfig();
    static FreeTdsConfig& instance();
    QString section(const Server& server);
    void write();

    std::mutex m_mutex;
    QString m_folder;                      // empty when it could not be made
    std::map<QString, QString> m_sections; // section name -> its lines
    int m_authorityFiles = 0;
    std::map<QByteArray, QString> m_authorityFileOf; // PEM -> file name
};

} // namespace muhe
