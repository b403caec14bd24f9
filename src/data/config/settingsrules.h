#pragma once

#include <QList>
#include <QString>

namespace muhe {

class IniFile;

// What config.ini may hold: the one table of our sections and keys, what each value may be and
// what applies when it is not. New keys are added to the table in settingsrules.cpp.

// A value that its key does not take, or a section or key that is not ours.
struct SettingProblem {
    enum class Kind {
        Invalid, // a value outside what the key takes; what then applies is in the text
        Unknown, // a section or key no part of the program reads: it has no effect
    };
    Kind kind = Kind::Invalid;
    QString text; // "[Erp] Encrypt=requset（第 3 行）：可取 off、request 或 require；按 require 处理"
};

// Every problem of the file's entries that the program reads, in the order of the file.
QList<SettingProblem> checkSettings(const IniFile& ini);

// Whether the key of the table takes `value` (a key that is not ours takes anything).
bool settingValueTaken(const QString& section, const QString& key, const QString& value);

// The value of an integer key of the table when it is one the key takes, else the key's default.
int integerSetting(const IniFile& ini, const QString& section, const QString& key);

} // namespace muhe
