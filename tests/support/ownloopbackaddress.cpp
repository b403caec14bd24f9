/*
 * Finds a loopback address on which a server can take a fixed port, by trying up to 64 candidates
 * made from the process id and a running counter.
 */
#include "ownloopbackaddress.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace muhe::test {

namespace {
constexpr int kAttempts = 64;
} // namespace

QString ownLoopbackAddress(int n)
{
    // 22 bits of the process id and 6 of the counter spread over the second to fourth octets.
    const quint32 pid = static_cast<quint32>(::getpid()) & 0x3FFFFF;
    // Process id 1000 and n 5 give 64005, hence 127.1.251.252. The second and fourth octets stay
    // within 1 to 254.
    const quint32 mixed = (pid * 64 + static_cast<quint32>(n & 63)) % (254u * 256u * 254u);
    const quint32 second = 1 + mixed / (256u * 254u);
    const quint32 third = (mixed / 254u) % 256u;
    const quint32 fourth = 1 + mixed % 254u;
    return QStringLiteral("127.%1.%2.%3").arg(second).arg(third).arg(fourth);
}

QString startOnOwnLoopbackAddress(const std::function<bool(const QString& address)>& start)
{
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QString address = ownLoopbackAddress(counter++);
        // Cleared so that an old EADDRINUSE cannot pass for the reason of this failure.
        errno = 0;
        if (start(address))
            return address;
        if (errno != EADDRINUSE)
            return QString();
    }
    return QString();
}

} // namespace muhe::test
