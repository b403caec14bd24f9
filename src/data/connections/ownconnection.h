#pragma once

#include "data/connections/connectiondefinition.h"

#include <QSqlDatabase>
#include <QString>

namespace muhe {

// The Qt SQL driver that serves a definition's driver ("SQLite", "MSSQL"); empty for any other.
QString qtDriverFor(const QString& driverId);

// A Qt connection name no other connection of the process has: `prefix` and a number.
QString uniqueConnectionName(const QString& prefix);

// Opens a connection of the calling thread on `definition` under the Qt connection name
// `qtName`. `serverOptions` are the connect options of a SQL Server connection (its time
// limits). Throws DatabaseError with the driver's text, and then leaves no connection of that
// name behind.
QSqlDatabase openConnection(const ConnectionDefinition& definition, const QString& qtName, const QString& serverOptions,
                            const ErpEncryption& encryption);

// A connection of the calling thread outside the pool, for one piece of work: closed and
// forgotten when it goes. Queries on it must have gone before it does.
class OwnConnection {
public:
    // Throws DatabaseError.
    OwnConnection(const ConnectionDefinition& definition, const QString& serverOptions,
                  const ErpEncryption& encryption);
    ~OwnConnection();
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    QSqlDatabase database() const { return m_database; }

private:
    QString m_name;
    QSqlDatabase m_database;
};

} // namespace muhe
