#pragma once

#include <QString>

#include <optional>

namespace muhe {

class AppContext;
class ConnectionRegistry;

struct ErpLogin {
    QString server;
    QString database;
    QString user;
    QString password;
};

// Puts a tested login into the context (DbServer, DbName, DbUser, DbPassword) and sets ErpLoginOk.
void publishErpLogin(AppContext& context, const ErpLogin& login);
// The login the context holds.
ErpLogin publishedErpLogin(const AppContext& context);

struct GatewaySettings {
    QString account;    // WebName
    QString password;   // WebPWD
    QString accessCode; // WebAcsCode
    QString signature;  // WebSignature
    int type = 0;       // WebType

    // The four texts all filled; the type takes no part.
    bool complete() const;
};

// Puts the settings into the context, where the gateway client and the balance query read them.
void publishGatewaySettings(AppContext& context, const GatewaySettings& settings);
// The settings the context holds.
GatewaySettings publishedGatewaySettings(const AppContext& context);

// The table DBConfig of srvdbcfg.db, reached through the local definition. Only the first row
// of "select * from DBConfig" counts. Saving appends a row to an empty table, otherwise edits
// the first row and leaves its other columns alone. Every method throws DatabaseError with the
// driver's text (a missing file or table included).
class DbConfigStore {
public:
    DbConfigStore(ConnectionRegistry& registry, QString localDefinitionName);

    std::optional<ErpLogin> readErpLogin() const; // nothing when the table is empty
    void saveErpLogin(const ErpLogin& login);
    GatewaySettings readGatewaySettings() const; // empty texts and 0 when the table is empty
    void saveGatewaySettings(const GatewaySettings& settings);

private:
    void saveColumns(const QStringList& columns, const QVariantList& values);

    ConnectionRegistry& m_registry;
    QString m_definitionName;
};

// Creates a new srvdbcfg.db with an empty DBConfig table, readable by its owner only.
// Refuses to touch an existing file. Returns an empty text or the error.
QString createLocalConfigDatabase(const QString& path);

// Makes `folder` and in it an empty srvdbcfg.db, unless the folder holds srvdbcfg.db or the
// legacy srvdbcfg.mdb already. Returns an empty text or the error.
QString ensureLocalConfigDatabase(const QString& folder);

} // namespace muhe
