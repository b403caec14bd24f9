/*
 * Cuts the text of a T-SQL batch into a list of statements, classified so that session commands
 * and procedure calls are told apart from SQL meant for SQLite. The text is lexed once; run() then
 * looks at the word at the current position and passes it to a parse method, which fills the
 * statement and returns the position where the next one may start. Plain SQL is also put through
 * SqlTranslator. Unsupported forms do not stop the parsing: they become Invalid statements that
 * carry a message and keep their place in the list.
 */
#include "batchparser.h"

#include "sqllexer.h"
#include "sqltranslator.h"

#include <QSet>

#include <sqlite3.h>

namespace muhe::standin {

namespace {

using Kind = SqlToken::Kind;

// Expects a word already in lower case, as wordAt() gives it. An empty string is no keyword.
bool isStatementKeyword(const QString& lowerWord)
{
    static const QSet<QString> keywords = {
        QStringLiteral("select"),   QStringLiteral("insert"), QStringLiteral("update"),   QStringLiteral("delete"),
        QStringLiteral("use"),      QStringLiteral("set"),    QStringLiteral("begin"),    QStringLiteral("commit"),
        QStringLiteral("rollback"), QStringLiteral("exec"),   QStringLiteral("execute"),  QStringLiteral("create"),
        QStringLiteral("drop"),     QStringLiteral("alter"),  QStringLiteral("if"),       QStringLiteral("declare"),
        QStringLiteral("print"),    QStringLiteral("save"),   QStringLiteral("truncate"), QStringLiteral("while"),
        QStringLiteral("return"),   QStringLiteral("with"),   QStringLiteral("merge"),    QStringLiteral("replace"),
        QStringLiteral("pragma"),   QStringLiteral("vacuum"),
    };
    return keywords.contains(lowerWord);
}

// Positions in this class index m_significant, not m_tokens. If tokens 1 and 3 of five are not
// significant, m_significant is {0, 2, 4} and position 1 means m_tokens[2]. Look-ahead such as i +
// 1 therefore steps over insignificant tokens by itself.
class Parser {
public:
    explicit Parser(const QString& text)
        : m_text(text)
        , m_tokens(lexSql(text))
    {
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (m_tokens[i].significant())
                m_significant.append(i);
        }
    }

    QList<BatchStatement> run()
    {
        QList<BatchStatement> statements;
        qsizetype i = 0;
        bool conditional = false;
        // Each parse method returns a position beyond the statement's first token, also for
        // Invalid statements, which is what makes this loop end.
        while (i < m_significant.size()) {
            if (symbolAt(i) == u";") {
                ++i;
                continue;
            }
            BatchStatement statement;
            const QString word = wordAt(i);
            // The test itself yields no statement. It takes four tokens (IF, @@TRANCOUNT, > and 0)
            // and marks the statement that follows.
            if (word == u"if" && isTranCountTest(i)) {
                conditional = true;
                i += 4;
                continue;
            }
            // SET options are accepted without effect, so that clients which send them on
            // connecting get no error; only TEXTSIZE keeps its value, as the token's text.
            if (word == u"set") {
                statement.kind = BatchStatement::Kind::Ignored;
                if (wordAt(i + 1) == u"textsize" && valid(i + 2)) {
                    statement.kind = BatchStatement::Kind::TextSize;
                    statement.text = tokenText(m_text, tokenAt(i + 2));
                }
                i = endOfShortStatement(i + 1);
            } else if (word == u"use") {
                i = parseUse(i, statement);
            } else if (word == u"begin" && isBeginTransaction(i)) {
                i = parseTransaction(i, statement, BatchStatement::Kind::Begin);
            } else if (word == u"commit" || word == u"rollback") {
                i = parseTransaction(i, statement,
                                     word == u"commit" ? BatchStatement::Kind::Commit : BatchStatement::Kind::Rollback);
            } else if (word == u"exec" || word == u"execute") {
                i = parseExec(i, statement);
            } else if (word == u"declare") {
                i = parseDeclare(i, statement);
            } else if (statements.isEmpty() && !conditional && isProcedureName(i)) {
                // T-SQL runs a batch's first statement as a procedure call when it starts with a name.
                i = parseExec(i - 1, statement);
            } else {
                i = parseSql(i, statement);
            }
            if (conditional) {
                // The guarded statement has been parsed in full by now, so an unsupported one is
                // replaced by a single Invalid entry and parsing goes on behind it.
                if (statement.kind != BatchStatement::Kind::Commit &&
                    statement.kind != BatchStatement::Kind::Rollback) {
                    statement.kind = BatchStatement::Kind::Invalid;
                    statement.text = QStringLiteral("IF is only supported as IF @@TRANCOUNT > 0 COMMIT or ROLLBACK");
                }
                statement.onlyInTransaction = true;
                conditional = false;
            }
            statements.append(statement);
        }
        return statements;
    }

private:
    const SqlToken& tokenAt(qsizetype i) const { return m_tokens[m_significant[i]]; }
    bool valid(qsizetype i) const { return i < m_significant.size(); }

    // Gives the word in lower case, or an empty string for another kind of token or a position
    // past the end. Callers can thus compare words ahead of them without checking the range first.
    QString wordAt(qsizetype i) const
    {
        if (!valid(i) || tokenAt(i).kind != Kind::Word)
            return {};
        return tokenText(m_text, tokenAt(i), true);
    }

    QString symbolAt(qsizetype i) const
    {
        if (!valid(i) || tokenAt(i).kind != Kind::Symbol)
            return {};
        return tokenText(m_text, tokenAt(i));
    }

    // Suits the short statements, in which a statement keyword cannot be part of the syntax. SQL
    // statements need startsNextStatement() instead, since INSERT ... SELECT holds such a word in
    // its middle.
    bool endsStatement(qsizetype i) const { return !valid(i) || symbolAt(i) == u";" || isStatementKeyword(wordAt(i)); }

    qsizetype endOfShortStatement(qsizetype i) const
    {
        while (!endsStatement(i))
            ++i;
        return i;
    }

    bool isTranCountTest(qsizetype i) const
    {
        return valid(i + 3) && tokenAt(i + 1).kind == Kind::GlobalVariable &&
               tokenText(m_text, tokenAt(i + 1)).toLower() == u"@@trancount" && symbolAt(i + 2) == u">" &&
               tokenText(m_text, tokenAt(i + 3)) == u"0";
    }

    // A bare BEGIN, at the end of the batch or before a semicolon, counts as a transaction as it
    // does in SQLite. BEGIN followed by another statement does not, and goes to parseSql().
    bool isBeginTransaction(qsizetype i) const
    {
        const QString next = wordAt(i + 1);
        return next == u"tran" || next == u"transaction" || next == u"deferred" || next == u"immediate" ||
               next == u"exclusive" || !valid(i + 1) || symbolAt(i + 1) == u";";
    }

    // The words in sqlStarts open SQL statements but are missing from the keyword list, so without
    // them a batch starting with VALUES or EXPLAIN would be taken for a procedure call. A name
    // followed by "(" is not taken for one either.
    bool isProcedureName(qsizetype i) const
    {
        static const QSet<QString> sqlStarts = {
            QStringLiteral("values"), QStringLiteral("explain"),   QStringLiteral("analyze"),
            QStringLiteral("attach"), QStringLiteral("detach"),    QStringLiteral("reindex"),
            QStringLiteral("end"),    QStringLiteral("savepoint"), QStringLiteral("release"),
            QStringLiteral("go"),
        };
        const QString word = wordAt(i);
        return !word.isEmpty() && !isStatementKeyword(word) && !sqlStarts.contains(word) &&
               (!valid(i + 1) || symbolAt(i + 1) != u"(");
    }

    qsizetype parseUse(qsizetype i, BatchStatement& statement) const
    {
        statement.kind = BatchStatement::Kind::Use;
        if (!valid(i + 1) || symbolAt(i + 1) == u";") {
            statement.kind = BatchStatement::Kind::Invalid;
            statement.text = QStringLiteral("USE needs a database name");
            return i + 1;
        }
        statement.text = unquotedName(m_text, tokenAt(i + 1));
        return i + 2;
    }

    // Accepts both dialects: SQLite's mode word (BEGIN IMMEDIATE) and T-SQL's transaction name
    // (BEGIN TRAN t1). Mode and name are stepped over and not kept. The check for the statement's
    // end comes before the name, so that in COMMIT SELECT 1 the SELECT is not swallowed as a name.
    qsizetype parseTransaction(qsizetype i, BatchStatement& statement, BatchStatement::Kind kind) const
    {
        statement.kind = kind;
        ++i;
        const QString mode = wordAt(i);
        if (mode == u"deferred" || mode == u"immediate" || mode == u"exclusive")
            ++i;
        const QString noun = wordAt(i);
        if (noun == u"tran" || noun == u"transaction" || noun == u"work")
            ++i;
        // An optional transaction name.
        if (valid(i) && !endsStatement(i) &&
            (tokenAt(i).kind == Kind::Word || tokenAt(i).kind == Kind::QuotedName || tokenAt(i).kind == Kind::Variable))
            ++i;
        return i;
    }

    // Steps over the token at `i` before reading, which is why run() passes i - 1 for a call
    // without EXEC. For EXEC @r = dbo.p @a = 1, @b OUTPUT it gives the return variable "@r", the
    // name "p", a first argument named "@a" with value 1, and a second, positional one that takes
    // the variable "@b" and is marked as output.
    qsizetype parseExec(qsizetype i, BatchStatement& statement) const
    {
        statement.kind = BatchStatement::Kind::Exec;
        ++i;
        if (valid(i) && tokenAt(i).kind == Kind::Variable) {
            if (symbolAt(i + 1) != u"=") {
                statement.kind = BatchStatement::Kind::Invalid;
                statement.text = QStringLiteral("EXEC @variable needs '=' and a procedure name");
                return endOfShortStatement(i + 1);
            }
            statement.returnVariable = tokenText(m_text, tokenAt(i)).toLower();
            i += 2;
        }
        // Procedure name, possibly qualified: the last part names it.
        while (valid(i) && (tokenAt(i).kind == Kind::Word || tokenAt(i).kind == Kind::QuotedName)) {
            // Each further part overwrites the one before, so only the last part of a qualified
            // name remains.
            statement.text = unquotedName(m_text, tokenAt(i));
            ++i;
            if (symbolAt(i) != u".")
                break;
            ++i;
        }
        if (statement.text.isEmpty()) {
            statement.kind = BatchStatement::Kind::Invalid;
            statement.text = QStringLiteral("EXEC needs a procedure name");
            return endOfShortStatement(i);
        }
        while (!endsStatement(i)) {
            ExecArgument argument;
            // A variable is the parameter's name only when "=" follows; otherwise it is the value.
            // After @a = the value may be a variable again, so @a = @b sets both name and
            // variable.
            if (tokenAt(i).kind == Kind::Variable && symbolAt(i + 1) == u"=") {
                argument.name = tokenText(m_text, tokenAt(i));
                i += 2;
            }
            if (valid(i) && tokenAt(i).kind == Kind::Variable) {
                // Variables are kept in lower case here, in the return variable and in DECLARE, so
                // that the same variable matches however it is written.
                argument.variable = tokenText(m_text, tokenAt(i)).toLower();
                ++i;
            } else if (!parseLiteral(i, argument.value)) {
                statement.kind = BatchStatement::Kind::Invalid;
                statement.text = QStringLiteral("EXEC arguments must be literals or variables");
                return endOfShortStatement(i + 1);
            }
            const QString after = wordAt(i);
            if (after == u"output" || after == u"out") {
                argument.output = true;
                ++i;
            }
            statement.arguments.append(argument);
            if (symbolAt(i) == u",")
                ++i;
            else
                break;
        }
        return endOfShortStatement(i);
    }

    // DECLARE @a int, @b nvarchar(50): only scalar variables, without initial values.
    qsizetype parseDeclare(qsizetype i, BatchStatement& statement) const
    {
        statement.kind = BatchStatement::Kind::Declare;
        ++i;
        // The depth keeps the comma inside a type from announcing a new name: in @a decimal(10,
        // 2), @b int only the second comma does, and the names are "@a" and "@b". The words and
        // numbers of the types are passed over.
        int depth = 0;
        bool expectName = true;
        for (; !endsStatement(i); ++i) {
            const QString symbol = symbolAt(i);
            if (symbol == u"(") {
                ++depth;
            } else if (symbol == u")") {
                --depth;
            } else if (symbol == u"," && depth == 0) {
                expectName = true;
            } else if (symbol == u"=") {
                statement.kind = BatchStatement::Kind::Invalid;
                statement.text = QStringLiteral("DECLARE with an initial value is not supported");
                return endOfShortStatement(i);
            } else if (expectName) {
                if (tokenAt(i).kind != Kind::Variable) {
                    statement.kind = BatchStatement::Kind::Invalid;
                    statement.text = QStringLiteral("DECLARE needs variable names");
                    return endOfShortStatement(i);
                }
                statement.variables.append(tokenText(m_text, tokenAt(i)).toLower());
                expectName = false;
            }
        }
        if (statement.variables.isEmpty()) {
            statement.kind = BatchStatement::Kind::Invalid;
            statement.text = QStringLiteral("DECLARE needs variable names");
        }
        return i;
    }

    // Moves `i` past the literal on success. On failure `i` may already be behind a sign, so
    // callers must not take it for the literal's start.
    bool parseLiteral(qsizetype& i, QVariant& value) const
    {
        if (!valid(i))
            return false;
        bool negative = false;
        if (symbolAt(i) == u"-" || symbolAt(i) == u"+") {
            negative = symbolAt(i) == u"-";
            ++i;
        }
        if (!valid(i))
            return false;
        const SqlToken& t = tokenAt(i);
        const QString text = tokenText(m_text, t);
        switch (t.kind) {
        case Kind::Number: {
            bool ok = false;
            const qlonglong n = text.toLongLong(&ok);
            if (ok) {
                value = negative ? -n : n;
            } else {
                // Whatever does not fit a 64-bit integer is tried as a double: 2.5 becomes 2.5,
                // and 9223372036854775808, one above the largest integer, becomes a double too.
                const double d = text.toDouble(&ok);
                if (!ok)
                    return false;
                value = negative ? -d : d;
            }
            break;
        }
        case Kind::String:
        case Kind::NString:
            value = stringValue(m_text, t);
            break;
        case Kind::Word:
            if (text.compare(u"null", Qt::CaseInsensitive) != 0)
                return false;
            value = QVariant();
            break;
        default:
            return false;
        }
        ++i;
        return true;
    }

    // Whether the word at `i` (depth 0, inside a statement of `verb`) starts the next statement of a
    // batch written without semicolons.
    bool startsNextStatement(qsizetype i, const QString& verb, bool sawSelect, bool sawValues) const
    {
        const QString word = wordAt(i);
        if (word.isEmpty())
            return false;
        const QString previous = valid(i - 1) ? tokenText(m_text, tokenAt(i - 1), true) : QString();
        if (word == u"use" || word == u"exec" || word == u"execute" || word == u"declare" || word == u"print")
            return true;
        // INSERT OR ROLLBACK and ON CONFLICT ROLLBACK use the word as part of a clause.
        if (word == u"commit" || word == u"rollback")
            return previous != u"or" && previous != u"conflict";
        if (word == u"begin") {
            const QString next = wordAt(i + 1);
            return next == u"tran" || next == u"transaction";
        }
        if (word == u"if")
            return isTranCountTest(i);
        // SET belongs to the statement in UPDATE t SET and in ON CONFLICT DO UPDATE SET.
        if (word == u"set")
            return verb != u"update" && previous != u"update";
        if (word == u"insert" || word == u"update" || word == u"delete")
            return previous != u"do"; // INSERT ... ON CONFLICT DO UPDATE
        if (word == u"select") {
            if (previous == u"union" || previous == u"all" || previous == u"except" || previous == u"intersect" ||
                previous == u"as")
                return false;
            // The first SELECT after INSERT or WITH is part of that statement. In INSERT INTO t
            // VALUES (1) SELECT 2 the VALUES has been seen, so the SELECT starts a new one, as
            // does a second SELECT after INSERT INTO t SELECT a FROM s.
            return !((verb == u"insert" || verb == u"with") && !sawSelect && !sawValues);
        }
        return false;
    }

    qsizetype parseSql(qsizetype i, BatchStatement& statement) const
    {
        statement.kind = BatchStatement::Kind::Sql;
        statement.verb = wordAt(i);
        const qsizetype first = i;
        // A trigger's body holds whole statements; only its end (found by SQLite) ends it.
        const bool trigger =
            statement.verb == u"create" &&
            (wordAt(i + 1) == u"trigger" || wordAt(i + 2) == u"trigger" || wordAt(i + 3) == u"trigger");
        bool sawSelect = statement.verb == u"select";
        bool sawValues = false;
        int depth = 0;
        // Words are examined at depth 0 only, so a subquery in parentheses does not split the
        // statement.
        for (++i; valid(i); ++i) {
            const QString symbol = symbolAt(i);
            if (symbol == u"(") {
                ++depth;
            } else if (symbol == u")") {
                --depth;
            } else if (symbol == u";" && depth <= 0) {
                // sqlite3_complete() sees the text from the statement's first token up to and
                // including this semicolon. Inside a trigger's body it answers no until END and
                // its semicolon have come, so the semicolons between the body's statements do not
                // end the trigger.
                const qsizetype from = tokenAt(first).begin;
                const QByteArray candidate = m_text.mid(from, tokenAt(i).end - from).toUtf8();
                if (sqlite3_complete(candidate.constData()))
                    break;
            } else if (depth == 0 && !trigger) {
                if (startsNextStatement(i, statement.verb, sawSelect, sawValues))
                    break;
                const QString word = wordAt(i);
                sawSelect = sawSelect || word == u"select";
                sawValues = sawValues || word == u"values";
            }
        }
        // The translator works on the full token list, so positions are turned back into token
        // indexes. At the end of the batch the range runs to the last token, significant or not.
        const qsizetype fromToken = m_significant[first];
        const qsizetype toToken = valid(i) ? m_significant[i] : m_tokens.size();
        statement.text = SqlTranslator(m_text, m_tokens).run(fromToken, toToken);
        return i;
    }

    // Held by reference while the tokens are read back from it, so the text must outlive the
    // parser; in parseBatch() the caller's string does.
    const QString& m_text;
    QList<SqlToken> m_tokens;
    QList<qsizetype> m_significant;
};

} // namespace

QList<BatchStatement> parseBatch(const QString& batch)
{
    return Parser(batch).run();
}

} // namespace muhe::standin
