/*
 * Builds errors with SQL Server's numbers and wording, in Chinese and English, from failed logins
 * and from SQLite failures. fromSqlite() narrows down in three passes: the extended result code,
 * then the primary code, then the message text. The caller picks the language when it sends the
 * error.
 */
#include "sqlerror.h"

#include <sqlite3.h>

namespace muhe::standin {

namespace {

// The name SQLite's message ends with ("no such table: main.oa_sms"), without a schema.
QString namedObject(const QString& sqliteMessage)
{
    // Takes what follows the first colon, then what follows the last dot: "main.oa_sms" gives
    // "oa_sms". A message without a colon gives an empty name.
    QString name = sqliteMessage.section(u':', 1).trimmed();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.mid(dot + 1) : name;
}

// Works on a copy and replaces just the two texts; number, state and severity stay as the caller
// set them.
SqlError worded(SqlError error, const QString& chinese, const QString& english)
{
    error.message = chinese;
    error.englishMessage = english;
    return error;
}

} // namespace

// Matches by substring, so "us_english" and "British English" both count as English. An empty or
// other language, such as "Deutsch", falls back to the server's.
MessageLanguage messageLanguageOf(const QString& loginLanguage, MessageLanguage serverLanguage)
{
    if (loginLanguage.contains(u"english", Qt::CaseInsensitive))
        return MessageLanguage::English;
    if (loginLanguage.contains(u"中文") || loginLanguage.contains(u"chinese", Qt::CaseInsensitive))
        return MessageLanguage::Chinese;
    return serverLanguage;
}

// messageLanguageOf() maps both names back to the same language.
QString languageName(MessageLanguage language)
{
    return language == MessageLanguage::English ? QStringLiteral("us_english") : QStringLiteral("简体中文");
}

SqlError SqlError::loginFailed(const QString& user)
{
    // The values are number, state and severity, in that order.
    return {18456, 1, 14, QStringLiteral("用户 '%1' 登录失败。").arg(user),
            QStringLiteral("Login failed for user '%1'.").arg(user)};
}

SqlError SqlError::databaseUnavailable(const QString& database)
{
    return {4060, 1, 11, QStringLiteral("无法打开登录所请求的数据库 \"%1\"。登录失败。").arg(database),
            QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(database)};
}

// Call it right after the failing SQLite call: the code and text belong to the connection, and a
// later call on it may overwrite them.
SqlError SqlError::fromSqlite(sqlite3* db)
{
    SqlError error;
    const QString detail = QString::fromUtf8(sqlite3_errmsg(db));
    error.message = detail;
    // The primary code is the same for every kind of constraint; only the extended one tells a
    // duplicate key from a NULL.
    const int code = sqlite3_extended_errcode(db);
    switch (code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        error.number = 2627;
        return worded(error, QStringLiteral("违反了 PRIMARY KEY 约束。不能在对象中插入重复键。（%1）").arg(detail),
                      QStringLiteral("Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object. (%1)")
                          .arg(detail));
    case SQLITE_CONSTRAINT_NOTNULL:
        error.number = 515;
        return worded(error, QStringLiteral("不能将值 NULL 插入列。（%1）").arg(detail),
                      QStringLiteral("Cannot insert the value NULL into column. (%1)").arg(detail));
    case SQLITE_CONSTRAINT_FOREIGNKEY:
    case SQLITE_CONSTRAINT_CHECK:
        error.number = 547;
        return worded(error, QStringLiteral("语句与约束冲突。（%1）").arg(detail),
                      QStringLiteral("The statement conflicted with a constraint. (%1)").arg(detail));
    default:
        break;
    }
    // The low byte is the primary code, so variants are caught too: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        error.number = 1222; // lock request time-out
        return worded(error, QStringLiteral("已超过了锁请求超时时段。"),
                      QStringLiteral("Lock request time out period exceeded."));
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        error.number = 229; // permission denied
        return worded(error, QStringLiteral("拒绝了对对象的权限。（%1）").arg(detail),
                      QStringLiteral("The permission was denied on the object. (%1)").arg(detail));
    default:
        break;
    }
    // SQLite reports these under its general error code, so the text is all that tells them apart.
    // "no such table: main.oa_sms" becomes 208 with 'oa_sms'.
    if (detail.startsWith(u"no such table")) {
        error.number = 208;
        return worded(error, QStringLiteral("对象名 '%1' 无效。").arg(namedObject(detail)),
                      QStringLiteral("Invalid object name '%1'.").arg(namedObject(detail)));
    }
    if (detail.startsWith(u"no such column")) {
        error.number = 207;
        return worded(error, QStringLiteral("列名 '%1' 无效。").arg(namedObject(detail)),
                      QStringLiteral("Invalid column name '%1'.").arg(namedObject(detail)));
    }
    if (detail.startsWith(u"no such function")) {
        error.number = 195;
        return worded(error, QStringLiteral("'%1' 不是可以识别的 内置函数名称。").arg(namedObject(detail)),
                      QStringLiteral("'%1' is not a recognized built-in function name.").arg(namedObject(detail)));
    }
    // SQLite puts "syntax error" after the offending token, as in near "FORM": syntax error, hence
    // contains(). The number comes from syntax(), not from `error`.
    if (detail.contains(u"syntax error") || detail.startsWith(u"incomplete input"))
        return worded(syntax(detail), QStringLiteral("语法错误：%1").arg(detail),
                      QStringLiteral("Incorrect syntax: %1").arg(detail));
    // The object's name comes first in this message, so the start cannot be matched.
    if (detail.contains(u"already exists")) {
        error.number = 2714;
        return worded(error, QStringLiteral("数据库中已存在对象。（%1）").arg(detail),
                      QStringLiteral("There is already an object in the database. (%1)").arg(detail));
    }
    // Anything unmatched keeps the default number, with SQLite's own text as its message.
    return error;
}

} // namespace muhe::standin
