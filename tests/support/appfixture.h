#pragma once

#include "app/appcontext.h"

#include <QTemporaryDir>
#include <QVariantMap>

namespace muhe::test {

// A temporary application folder and a context started up in it.
struct AppFixture {
    AppFixture();

    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // srvdbcfg.db with an empty DBConfig table.
    void createConfigDatabase() const;
    // srvdbcfg.db with one DBConfig row: the ERP login sa with `erpPassword` to the system database
    // SYS on 127.0.0.1,<erpPort>, the gateway account acc/pw/01 and the signature 【沐禾】.
    void createConfigDatabase(quint16 erpPort, const QString& erpPassword) const;
    // Runs statements on srvdbcfg.db directly, outside the system's own code.
    void execConfigSql(const QStringList& statements) const;
    // Every row of DBConfig, read directly, each as column name -> value (SQL NULL: a null value).
    QList<QVariantMap> configRows() const;
    void writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;
    // Today's error log as text, each line with its byte-order mark; empty when there is none.
    QString errorLog() const;
    // Every line of the daily error logs, the byte-order marks dropped.
    QString errorLogText() const;

    QTemporaryDir dir;
    AppContext context;
};

} // namespace muhe::test
