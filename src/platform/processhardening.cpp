/*
 * Clears the kernel's per-process dumpable flag.
 */
#include "platform/processhardening.h"

#include <cerrno>
#include <sys/prctl.h>

namespace muhe {

QString keepSecretsOutOfCoreDumps()
{
    // A later execve normally sets the flag again.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return QStringLiteral("prctl(PR_SET_DUMPABLE, 0)：") + qt_error_string(errno);
    return QString();
}

} // namespace muhe
