// SQL Server Browser's answer to the question for one instance's port, as it comes over UDP from
// whoever answers on port 1434. Input: the datagram.
#include "fuzzinput.h"

#include "data/sqlserver/sqlbrowser.h"

using namespace muhe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer = fuzz::bytesOf(data, size);
    for (const QString& instance : {QStringLiteral("SQL2008"), QString()}) {
        const std::optional<quint16> port = sqlbrowser::instanceTcpPort(answer, instance);
        FUZZ_CHECK(!port || *port != 0);
    }
    return 0;
}
