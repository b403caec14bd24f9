// Client messages as the ERP stand-in reads them off the wire. The first byte picks the kind:
// LOGIN7, RPC, SQL batch, transaction manager request or PRELOGIN; the rest is the message's
// payload.
#include "erpmessage.h"

using namespace muhe;
using muhe::standin::tds::PacketType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    constexpr PacketType kinds[] = {PacketType::Login7, PacketType::Rpc, PacketType::SqlBatch,
                                    PacketType::TransactionManager, PacketType::PreLogin};
    fuzz::readClientMessage(kinds[data[0] % 5], fuzz::bytesOf(data + 1, size - 1));
    return 0;
}
