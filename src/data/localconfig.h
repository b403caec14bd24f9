#pragma once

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

// [Other] KeepLogDays: days of daily files kept before today; 0 (the default, or anything below)
// keeps them all.
int readKeepLogDays(const QString& appDir);

// [Other] LowBalance: below this many messages left the desktop program says so once; 0 (the
// default, or anything below) never.
qint64 readLowBalance(const QString& appDir);

// [Endpoints] Gateway, Site and TimeServer replace the built-in addresses when present.
void applyEndpointOverrides(AppContext& context);

// [Erp] LoginTimeout and QueryTimeout (seconds, above 0) replace the ERP time limits when present.
void applyErpTimeouts(AppContext& context);

// [Erp] Encrypt and TrustedCertificate (relative to the application folder) as they are.
void applyErpEncryption(AppContext& context);

// [Dispatch] RowsPerVisit (above 0, default 1) and MaxRate (messages per second, 0 or missing: no
// cap) set the worker's pace.
void applyDispatchPace(AppContext& context);

} // namespace muhe
