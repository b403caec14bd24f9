#pragma once

#include "procedurecall.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace muhe::standin {

class SqliteDb;

// A parameter as a database declares its procedure (rows of syscolumns).
struct ProcedureParameter {
    QString name; // with '@'
    bool isInt = true;
    int maxCharacters = 0; // nvarchar(n)
    bool output = false;
    bool optional = false; // may be left out; then it takes `defaultValue`
    QVariant defaultValue;
};

// The tables the stand-in keeps in its SQLite files.
namespace schema {

inline constexpr auto kProcedureName = "oa_mysms";

// sysobjects and syscolumns, in every database: the catalogue that object_id() and the ERP's
// syscolumns probe read. Also the call log of the stand-in's procedures.
bool createCatalog(SqliteDb& db, QString* error);
bool createSystemDatabase(SqliteDb& db, QString* error);
// oa_sms and the declaration of oa_mysms, with or without "@loginflag".
bool createAccountDatabase(SqliteDb& db, bool withLoginFlag, QString* error);
bool createLoginTable(SqliteDb& db, QString* error);

// The declared parameters of a procedure in declaration order; empty when it is not declared.
QList<ProcedureParameter> procedureParameters(SqliteDb& db, const QString& procedure);

// Appends a call to the call log.
bool recordCall(SqliteDb& db, const QString& procedure, const ProcedureCall& call, QString* error);
QList<ProcedureCall> calls(SqliteDb& db, const QString& procedure);

} // namespace schema
} // namespace muhe::standin
