#pragma once

#include <QString>

struct sqlite3;

namespace muhe::standin {

// The language a session's messages are worded in, as SQL Server words them in the language of
// the login: us_english (any English) or a Chinese one when the login packet asks for it; the
// server's own (`serverLanguage`, Chinese on a Chinese server) when it asks for none (as the
// Windows driver does) or for one it does not know.
enum class MessageLanguage { Chinese, English };
MessageLanguage messageLanguageOf(const QString& loginLanguage, MessageLanguage serverLanguage);
// The session language's name, as the login's ENVCHANGE and @@LANGUAGE give it.
QString languageName(MessageLanguage language);

// An error as the client sees it: SQL Server's number, state and severity with a message, in
// Chinese and in English (an error with one text says it in both).
struct SqlError {
    int number = 50000;
    int state = 1;
    int severity = 16;
    QString message;
    QString englishMessage;

    const QString& text(MessageLanguage language) const
    {
        return language == MessageLanguage::English && !englishMessage.isEmpty() ? englishMessage : message;
    }

    // The connection's last SQLite error, numbered and worded as SQL Server words the same fault.
    static SqlError fromSqlite(sqlite3* db);
    static SqlError syntax(const QString& message) { return {102, 1, 16, message, {}}; }
    static SqlError general(const QString& message) { return {50000, 1, 16, message, {}}; }
    // A refused login (a wrong password or an unknown login name): 18456.
    static SqlError loginFailed(const QString& user);
    // The database the login asked for does not exist or cannot be opened: 4060.
    static SqlError databaseUnavailable(const QString& database);
};

} // namespace muhe::standin
