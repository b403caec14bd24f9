#pragma once

#include <QString>

#include <cstdio>

namespace muhe {

class AppContext;

// muhe-sms-service --send-test MOBILE TEXT [folder]: sends that one message through the gateway
// account stored in the folder, for checking the account: no ERP, no journal, nothing written
// back. Prints what the gateway answered; returns 0 only when it accepted the message, else 1.
int runSendTest(AppContext& context, const QString& mobile, const QString& text, std::FILE* out);

} // namespace muhe
