#pragma once

// A client message as the ERP stand-in takes it apart, by its packet type: LOGIN7, RPC, SQL
// batch, transaction manager request or PRELOGIN; other types it does not read.
#include "fuzzinput.h"

#include "batchparser.h"
#include "loginrequest.h"
#include "rpcrequest.h"
#include "tdsconstants.h"
#include "tdsreader.h"

namespace muhe::fuzz {

inline void readClientMessage(standin::tds::PacketType type, const QByteArray& payload)
{
    using namespace muhe::standin;
    switch (type) {
    case tds::PacketType::Login7: {
        LoginRequest request;
        LoginRequest::parse(payload, request);
        break;
    }
    case tds::PacketType::Rpc: {
        QList<RpcCall> calls;
        QString error;
        if (RpcCall::parse(payload, calls, &error)) {
            for (const RpcCall& call : std::as_const(calls))
                call.procedureName();
        }
        break;
    }
    case tds::PacketType::SqlBatch: {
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
    case tds::PacketType::PreLogin: {
        PreLoginRequest request;
        PreLoginRequest::parse(payload, request);
        break;
    }
    case tds::PacketType::TransactionManager: {
        // The headers, the request, a name and a flag.
        const int start = skipAllHeaders(payload);
        TdsReader reader(payload, start < 0 ? 0 : start);
        reader.u16();
        reader.bVarChar();
        reader.u8();
        break;
    }
    default:
        break;
    }
}

} // namespace muhe::fuzz
