/*
 * Keeps the ERP login and the gateway settings in the first row of the local table DBConfig, and
 * copies them to and from AppContext. Reads and saves take a connection from the registry and
 * start from firstRow; both saves go through saveColumns, which inserts or updates. Storing and
 * publishing are separate steps: a save leaves the context as it was, and publishing writes
 * nothing to the database. The functions that create the file bypass the registry and use a
 * short-lived connection of their own.
 */
#include "data/config/dbconfigstore.h"

#include "app/appcontext.h"
#include "data/connections/connectionregistry.h"
#include "data/connections/databaseerror.h"
#include "data/erp/recordfields.h"
#include "data/erp/sqlplaceholders.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <optional>

namespace muhe {

namespace {

const auto kSelectAll = QStringLiteral("select * from DBConfig");

// The first row of "select * from DBConfig", or nothing when the table is empty.
std::optional<QSqlRecord> firstRow(QSqlDatabase& db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(kSelectAll))
        throw DatabaseError(query.lastError());
    // next() is false both after the last row and on an error. Without the look at lastError a
    // failed read would pass for an empty table, and saveColumns would insert a second row.
    if (!query.next()) {
        if (query.lastError().isValid())
            throw DatabaseError(query.lastError());
        return std::nullopt;
    }
    // The record carries its own copy of the values, so it stays usable after the query has gone.
    return query.record();
}

QString quoted(const QString& identifier)
{
    // A double quote inside the name is not doubled, so names must not contain one; the callers
    // pass literals.
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

} // namespace

bool GatewaySettings::complete() const
{
    // The type takes no part: it is a number and has no empty state to test.
    return !account.isEmpty() && !password.isEmpty() && !accessCode.isEmpty() && !signature.isEmpty();
}

DbConfigStore::DbConfigStore(ConnectionRegistry& registry, QString localDefinitionName)
    : m_registry(registry)
    , m_definitionName(std::move(localDefinitionName))
{}

std::optional<ErpLogin> DbConfigStore::readErpLogin() const
{
    PooledConnection connection = m_registry.connect(m_definitionName);
    const auto row = firstRow(connection.database());
    if (!row)
        return std::nullopt;
    return ErpLogin{textField(*row, QStringLiteral("Srv")), textField(*row, QStringLiteral("DB")),
                    textField(*row, QStringLiteral("User")), textField(*row, QStringLiteral("PWD"))};
}

void DbConfigStore::saveErpLogin(const ErpLogin& login)
{
    // Columns and values pair up by position alone, so both lists must keep the same order and
    // length.
    saveColumns({QStringLiteral("Srv"), QStringLiteral("DB"), QStringLiteral("User"), QStringLiteral("PWD")},
                {login.server, login.database, login.user, login.password});
}

void publishErpLogin(AppContext& context, const ErpLogin& login)
{
    context.DbServer = login.server;
    context.DbName = login.database;
    context.DbUser = login.user;
    context.DbPassword = login.password;
    // No connection is tried here; the flag is set for whatever login is passed.
    context.ErpLoginOk = true;
}

ErpLogin publishedErpLogin(const AppContext& context)
{
    return ErpLogin{context.DbServer, context.DbName, context.DbUser, context.DbPassword};
}

void publishGatewaySettings(AppContext& context, const GatewaySettings& settings)
{
    context.GwAccount = settings.account;
    context.GwPassword = settings.password;
    context.GwAccessCode = settings.accessCode;
    context.GwSignature = settings.signature;
    context.GwType = settings.type;
}

GatewaySettings publishedGatewaySettings(const AppContext& context)
{
    return GatewaySettings{context.GwAccount, context.GwPassword, context.GwAccessCode, context.GwSignature,
                           context.GwType};
}

GatewaySettings DbConfigStore::readGatewaySettings() const
{
    PooledConnection connection = m_registry.connect(m_definitionName);
    const auto row = firstRow(connection.database());
    GatewaySettings settings;
    // An empty table gives the settings as constructed, where readErpLogin returns nothing.
    if (!row)
        return settings;
    settings.account = textField(*row, QStringLiteral("WebName"));
    settings.password = textField(*row, QStringLiteral("WebPWD"));
    settings.accessCode = textField(*row, QStringLiteral("WebAcsCode"));
    settings.signature = textField(*row, QStringLiteral("WebSignature"));
    settings.type = integerField(*row, QStringLiteral("WebType"));
    return settings;
}

void DbConfigStore::saveGatewaySettings(const GatewaySettings& settings)
{
    saveColumns({QStringLiteral("WebName"), QStringLiteral("WebPWD"), QStringLiteral("WebAcsCode"),
                 QStringLiteral("WebSignature"), QStringLiteral("WebType")},
                {settings.account, settings.password, settings.accessCode, settings.signature, settings.type});
}

void DbConfigStore::saveColumns(const QStringList& columns, const QVariantList& values)
{
    PooledConnection connection = m_registry.connect(m_definitionName);
    QSqlDatabase& db = connection.database();
    // Decides between insert and update. An insert names only its own columns, so after a first
    // saveErpLogin the gateway columns are still unset, and saveGatewaySettings then fills them in
    // the same row.
    const bool empty = !firstRow(db).has_value();

    QStringList quotedColumns;
    for (const QString& name : columns)
        quotedColumns.append(quoted(name));
    QString sql;
    // In the update the separator carries the placeholder and the tail adds the last one: Srv and
    // DB become "Srv"=?,"DB"=? before the where.
    if (empty) {
        sql = QStringLiteral("insert into DBConfig (") + quotedColumns.join(QLatin1Char(',')) +
              QStringLiteral(") values (") + placeholders(columns.size()) + QLatin1Char(')');
    } else {
        // The first row of an unordered select is the first in rowid order, as this one is.
        sql = QStringLiteral("update DBConfig set ") + quotedColumns.join(QStringLiteral("=?,")) +
              QStringLiteral("=? where rowid=(select rowid from DBConfig limit 1)");
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DatabaseError(query.lastError());
    // Values are bound in column order and never enter the SQL text, so quotes in a password need
    // no escaping.
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DatabaseError(query.lastError());
}

// Returns an empty text on success, otherwise the reason for a person to read.
QString createLocalConfigDatabase(const QString& path)
{
    // The file holds passwords: it is made readable by its owner only before anything goes in.
    QFile file(path);
    // NewOnly makes the open fail when the path exists, so WriteOnly cannot truncate an existing
    // configuration. The exists() check afterwards only picks the message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFile::exists(path) ? QStringLiteral("%1 exists already; it is left as it is.").arg(path)
                                   : file.errorString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // SQLite takes a zero-length file for an empty database, so the open below fills this same
    // file and its permissions stay.
    file.close();
    const QString name = QStringLiteral("muhe-create-config-db");
    // Declared outside the block because the text must outlive the connection.
    QString error;
    {
        // The block ends the life of db and query before removeDatabase, which needs every object
        // using the connection to be gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("create table DBConfig (Srv text, DB text, \"User\" text, PWD text, "
                                           "WebName text, WebPWD text, WebAcsCode text, WebSignature text, "
                                           "WebType integer)")))
                error = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

QString ensureLocalConfigDatabase(const QString& folder)
{
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return QStringLiteral("%1 cannot be created").arg(folder);
    const QDir dir(folder);
    // Either file counts as an existing configuration: an .mdb alone also keeps a new srvdbcfg.db
    // from being made.
    if (dir.exists(QStringLiteral("srvdbcfg.db")) || dir.exists(QStringLiteral("srvdbcfg.mdb")))
        return QString();
    return createLocalConfigDatabase(dir.filePath(QStringLiteral("srvdbcfg.db")));
}

} // namespace muhe
