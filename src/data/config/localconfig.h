#pragma once

#include "data/config/settingsrules.h"

#include <QList>
#include <QString>

namespace muhe {

class AppContext;

// config.ini beside the executable: [Other] MoreSoft, Soft_ID and ListRows, [Endpoints], [Erp] and
// [Dispatch] overrides.
QString configIniPath(const QString& appDir);

int readMoreSoft(const QString& appDir);                // default 0
int readSoftId(const QString& appDir);                  // default -1
bool writeSoftId(const QString& appDir, int productId); // false when the file cannot be written

// How many rows the window's event list keeps, newest first; the daily files keep every row.
inline constexpr int kDefaultListRows = 100000;
int readListRows(const QString& appDir); // [Other] ListRows, kDefaultListRows when missing or below 1

// [Other] KeepLogDays: days of daily files kept before today; 0 (the default, or a value not taken)
// keeps them all.
int readKeepLogDays(const QString& appDir);

// [Other] LowBalance: below this many messages left the desktop program says so once; 0 (the
// default, or a value not taken) never.
qint64 readLowBalance(const QString& appDir);

// What reading config.ini at a start (or a reload) found.
struct SettingsReport {
    // The file exists but could not be read (its path and the reason): nothing was applied, and
    // the program must not start on defaults that the file may well change ([Erp] Encrypt).
    QString readError;
    QList<SettingProblem> problems; // values not taken (their defaults applied), unknown names
};

// Reads config.ini once and applies all of the settings below that the programs take at start.
SettingsReport applySettings(AppContext& context);

// [Endpoints] Gateway, Site and TimeServer replace the built-in addresses when present.
void applyEndpointOverrides(AppContext& context);

// [Erp] LoginTimeout and QueryTimeout (seconds, above 0) replace the ERP time limits when present.
void applyErpTimeouts(AppContext& context);

// [Erp] Encrypt and TrustedCertificate (relative to the application folder) as they are.
void applyErpEncryption(AppContext& context);

// [ServerAliases]: name=where ("ERPSRV=10.0.0.5,1433", "ERPSRV\SQL2008=10.0.0.5\SQL2008"), as they are.
void applyServerAliases(AppContext& context);

// [Dispatch] RowsPerVisit (above 0, default 1) and MaxRate (messages per second, 0 or missing: no
// cap) set the worker's pace.
void applyDispatchPace(AppContext& context);

} // namespace muhe
