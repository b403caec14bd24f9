#pragma once

#include "tdsconstants.h"

#include <QByteArray>
#include <QString>

namespace muhe::standin {

// Builds the token stream of one reply. Tokens of a reply are written in order; the caller sends
// the finished buffer in packets.
class TdsWriter {
public:
    TdsWriter() { m_buffer.reserve(1024); }

    void u8(quint8 v) { m_buffer.append(static_cast<char>(v)); }
    void u16(quint16 v);
    void u32(quint32 v);
    void u64(quint64 v);
    void i32(qint32 v) { u32(static_cast<quint32>(v)); }
    void i64(qint64 v) { u64(static_cast<quint64>(v)); }
    void f64(double v);
    void raw(const QByteArray& bytes) { m_buffer.append(bytes); }
    void raw(const char* data, qsizetype size) { m_buffer.append(data, size); }
    void ucs2(const QString& text);
    // Length-prefixed strings; the prefix counts UTF-16 code units and longer texts are cut.
    void bVarChar(const QString& text);
    void usVarChar(const QString& text);

    void error(qint32 number, quint8 state, quint8 severity, const QString& message, const QString& procedure = {},
               qint32 line = 1);
    void envChange(tds::EnvChange type, const QString& newValue, const QString& oldValue);
    void envChangeBytes(tds::EnvChange type, const QByteArray& newValue, const QByteArray& oldValue);
    void loginAck(const QString& programName, quint32 programVersion, quint32 tdsVersion = tds::kTdsVersion74);
    void returnStatus(qint32 status);
    void done(tds::Token token, quint16 status, tds::Command command = tds::Command::None, quint64 rows = 0);

    // The reply ends with the last DONE written: its "more results follow" bit is cleared.
    void finishReply();
    bool hasDone() const { return m_lastDone >= 0; }
    // The status of the last RETURNSTATUS written, for EXEC @variable = procedure.
    qint32 lastReturnStatus() const { return m_lastReturnStatus; }

    const QByteArray& data() const { return m_buffer; }
    qsizetype size() const { return m_buffer.size(); }
    void clear();

private:
    void message(tds::Token token, qint32 number, quint8 state, quint8 severity, const QString& message,
                 const QString& procedure, qint32 line);
    void patchU16(qsizetype offset, quint16 v);

    QByteArray m_buffer;
    qsizetype m_lastDone = -1;
    qint32 m_lastReturnStatus = 0;
};

} // namespace muhe::standin
