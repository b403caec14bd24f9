/*
 * Decodes the payload of an RPC message into RpcCall records. parse() asks skipAllHeaders() where
 * the calls begin, then reads them one after another: a name or a number, the option flags, and
 * parameters up to a separator byte or the end of the payload. procedureName() turns a number into
 * a name, so callers can handle both forms alike.
 */
#include "rpcrequest.h"

#include "parametervalue.h"
#include "tdsreader.h"

namespace muhe::standin {

namespace {

constexpr quint8 kBatchSeparator = 0x80;
constexpr quint8 kNoExecSeparator = 0xFF;
constexpr quint8 kParameterByReference = 0x01;

} // namespace

// The block starts with its total length, which counts the four length bytes themselves; hence
// anything below 4 is malformed, and a total of 22 puts the first call at offset 22.
int skipAllHeaders(const QByteArray& payload)
{
    TdsReader reader(payload);
    const quint32 total = reader.u32();
    if (!reader.ok() || total < 4 || total > static_cast<quint32>(payload.size()))
        return -1;
    return static_cast<int>(total);
}

QString RpcCall::procedureName() const
{
    switch (procId) {
    case 0:
        return name;
    case 1:
        return QStringLiteral("sp_cursor");
    case CursorOpen:
        return QStringLiteral("sp_cursoropen");
    case 3:
        return QStringLiteral("sp_cursorprepare");
    case 4:
        return QStringLiteral("sp_cursorexecute");
    case 5:
        return QStringLiteral("sp_cursorprepexec");
    case 6:
        return QStringLiteral("sp_cursorunprepare");
    case 7:
        return QStringLiteral("sp_cursorfetch");
    case 8:
        return QStringLiteral("sp_cursoroption");
    case CursorClose:
        return QStringLiteral("sp_cursorclose");
    case ExecuteSql:
        return QStringLiteral("sp_executesql");
    case Prepare:
        return QStringLiteral("sp_prepare");
    case Execute:
        return QStringLiteral("sp_execute");
    case PrepExec:
        return QStringLiteral("sp_prepexec");
    case 14:
        return QStringLiteral("sp_prepexecrpc");
    case Unprepare:
        return QStringLiteral("sp_unprepare");
    default:
        return QStringLiteral("procedure #%1").arg(procId);
    }
}

bool RpcCall::parse(const QByteArray& payload, QList<RpcCall>& calls, QString* error)
{
    const int start = skipAllHeaders(payload);
    if (start < 0) {
        if (error)
            *error = QStringLiteral("malformed request headers");
        return false;
    }
    TdsReader reader(payload, start);
    while (!reader.atEnd()) {
        RpcCall call;
        const quint16 nameLength = reader.u16();
        // 0xFFFF isn't a length but a marker: a procedure number follows in place of a name.
        if (nameLength == 0xFFFF)
            call.procId = reader.u16();
        else
            call.name = reader.ucs2(nameLength);
        reader.u16(); // option flags
        while (reader.ok() && !reader.atEnd()) {
            const quint8 next = reader.peek();
            // The next byte is either a separator or the length of a parameter name, so it is
            // peeked at and consumed here only when it is a separator.
            if (next == kBatchSeparator || next == kNoExecSeparator) {
                reader.u8();
                break;
            }
            RpcParameter parameter;
            parameter.name = reader.bVarChar();
            parameter.output = (reader.u8() & kParameterByReference) != 0;
            if (!readParameterValue(reader, parameter.value, error))
                return false;
            call.parameters.append(parameter);
        }
        // A failed read ends the parameter loop, and the call cut short is not added. Calls parsed
        // before it stay in the list.
        if (!reader.ok()) {
            if (error)
                *error = QStringLiteral("truncated RPC request");
            return false;
        }
        calls.append(call);
    }
    return true;
}

} // namespace muhe::standin
