#pragma once

#include <QString>

namespace muhe {

class AppContext;

// config.ini beside the executable: [Other] MoreSoft and Soft_ID, and [Endpoints] overrides.
QString configIniPath(const QString& appDir);

int readMoreSoft(const QString& appDir);                // default 0
int readSoftId(const QString& appDir);                  // default -1
bool writeSoftId(const QString& appDir, int productId); // false when the file cannot be written

// [Endpoints] Gateway, Site and TimeServer replace the built-in addresses when present.
void applyEndpointOverrides(AppContext& context);

} // namespace muhe
