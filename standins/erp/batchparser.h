#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace muhe::standin {

struct ExecArgument {
    QString name; // with '@', empty when passed by position
    QVariant value;
    QString variable; // "@p1" (lower case) when the value is a variable's, known when it runs
    bool output = false;
};

// One statement of a T-SQL batch. Statements SQLite cannot run (SET, USE, transaction control,
// EXEC, DECLARE) are recognised here; everything else is translated for SQLite.
struct BatchStatement {
    enum class Kind { Sql, Ignored, TextSize, Use, Begin, Commit, Rollback, Exec, Declare, Invalid };

    Kind kind = Kind::Sql;
    // Sql: the statement for SQLite; TextSize: the number; Use: the database; Exec: the procedure;
    // Invalid: why
    QString text;
    QString verb;                   // Sql: the statement's first word, lower case ("select", "insert", ...)
    bool onlyInTransaction = false; // "IF @@TRANCOUNT > 0 COMMIT"
    QList<ExecArgument> arguments;  // Exec
    QString returnVariable;         // Exec: "@r" of EXEC @r = procedure, lower case
    QStringList variables;          // Declare: the names, lower case with '@'
};

// Splits a batch into statements (SET TEXTSIZE n is the one SET that matters). A statement ends at a semicolon (unless
// SQLite needs more, as in a trigger body); SET, USE, BEGIN TRAN, COMMIT, ROLLBACK and EXEC also end where the next
// statement begins, as T-SQL allows.
QList<BatchStatement> parseBatch(const QString& batch);

} // namespace muhe::standin
