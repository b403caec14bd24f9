#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace muhe::standin {

struct RpcParameter {
    QString name; // with its '@', or empty when the client passes it by position
    bool output = false;
    QVariant value; // null, qlonglong, double, QString or QByteArray
};

// One remote procedure call of an RPC message. Well-known procedures may be named by number.
struct RpcCall {
    enum ProcId : quint16 {
        CursorOpen = 2,
        CursorClose = 9,
        ExecuteSql = 10,
        Prepare = 11,
        Execute = 12,
        PrepExec = 13,
        Unprepare = 15,
    };

    QString name;
    quint16 procId = 0;
    QList<RpcParameter> parameters;

    // The procedure's name, numbered ones spelled out ("sp_prepexec").
    QString procedureName() const;

    // Parses every call of the message; on failure `error` says why.
    static bool parse(const QByteArray& payload, QList<RpcCall>& calls, QString* error);
};

// Offset of the first byte after the ALL_HEADERS block that starts SQL batch, RPC and transaction
// manager messages; -1 when the block is malformed.
int skipAllHeaders(const QByteArray& payload);

} // namespace muhe::standin
