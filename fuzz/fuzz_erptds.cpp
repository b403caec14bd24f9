// Client messages as the ERP stand-in reads them off the wire. The first byte picks the kind:
// LOGIN7, RPC, SQL batch, transaction manager request or PRELOGIN; the rest is the message's
// payload.
#include "fuzzinput.h"

#include "batchparser.h"
#include "loginrequest.h"
#include "rpcrequest.h"
#include "tdsreader.h"

using namespace muhe;
using namespace muhe::standin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray payload = fuzz::bytesOf(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        LoginRequest request;
        LoginRequest::parse(payload, request);
        break;
    }
    case 1: {
        QList<RpcCall> calls;
        QString error;
        if (RpcCall::parse(payload, calls, &error)) {
            for (const RpcCall& call : std::as_const(calls))
                call.procedureName();
        }
        break;
    }
    case 2: {
        // As a SQL batch is taken: the headers, then the text to its end.
        const int start = skipAllHeaders(payload);
        if (start < 0)
            break;
        FUZZ_CHECK(start <= payload.size());
        TdsReader reader(payload, start);
        const QString sql = reader.ucs2(reader.remaining() / 2);
        FUZZ_CHECK(reader.ok());
        parseBatch(sql);
        break;
    }
    case 4: {
        PreLoginRequest request;
        PreLoginRequest::parse(payload, request);
        break;
    }
    default: {
        // A transaction manager request: the headers, the request, a name and a flag.
        const int start = skipAllHeaders(payload);
        TdsReader reader(payload, start < 0 ? 0 : start);
        reader.u16();
        reader.bVarChar();
        reader.u8();
        break;
    }
    }
    return 0;
}
