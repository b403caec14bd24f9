#pragma once

#include <QString>

namespace muhe::standin {

// "what: <OpenSSL's oldest queued error>", and the queue emptied.
QString openSslError(const char* what);

} // namespace muhe::standin
