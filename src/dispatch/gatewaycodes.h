#pragma once

#include <QString>

namespace muhe {

// "未知": the text for a code the tables do not know, and for a balance that does not convert.
QString unknownText();

// The message of a gateway "status" code; exact comparison, "未知" for any other text.
QString gatewayStatusMessage(const QString& status);
// The message of a per-number "result" code other than "0"; "未知" for any other text.
QString gatewayResultMessage(const QString& result);

// The number of messages a gateway balance pays for: balance / 1000 / 0.045 in the shortest
// general form of up to 15 significant digits ("100000" -> "2222.22222222222"). The text is read
// in the C number format; one that does not read as a finite number gives "未知".
QString BalanceToCount(const QString& balance);

} // namespace muhe
