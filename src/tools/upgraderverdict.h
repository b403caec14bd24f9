#pragma once

#include <QtGlobal>

#include <optional>

namespace muhe {

// How a downloaded upgrader came and what of it arrived, once the site answered 2xx.
struct UpgraderArrival {
    bool https = false;                // over https throughout: certificate and host name verified
    std::optional<bool> sha256Matches; // none when the version file named no SHA-256
    qint64 announced = -1;             // the announced length, -1 without one
    qint64 received = 0;
};

enum class UpgraderVerdict {
    Keep,             // it may be made executable
    Unverifiable,     // plain http without a SHA-256: nothing vouches for the file
    Empty,            // no body at all
    ChecksumMismatch, // not the file the version file names
    Incomplete,       // shorter than announced, or neither a length nor a SHA-256 shows it whole
};

// Something must vouch for the file: over https the verified certificate (the SHA-256 is then
// optional), over plain http only the version file's SHA-256. And it must be whole: a body
// shorter than its announced length, or with neither a length nor a SHA-256, is never kept.
UpgraderVerdict judgeUpgrader(const UpgraderArrival& arrival);

} // namespace muhe
