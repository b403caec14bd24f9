/*
 * Probes by opening /dev/null; only a failed open's errno decides.
 */
#include "platform/descriptorlimit.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace muhe {

bool descriptorLimitReached()
{
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    // A missing /dev/null (ENOENT) gives false.
    return errno == EMFILE || errno == ENFILE;
}

} // namespace muhe
