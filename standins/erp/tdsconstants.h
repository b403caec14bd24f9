#pragma once

#include <QtGlobal>

namespace muhe::standin::tds {

enum class PacketType : quint8 {
    SqlBatch = 0x01,
    Rpc = 0x03,
    Reply = 0x04,
    Attention = 0x06,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    PreLogin = 0x12,
};

inline constexpr quint8 kStatusEndOfMessage = 0x01;
inline constexpr int kHeaderSize = 8;
inline constexpr int kDefaultPacketSize = 4096;
inline constexpr int kMinPacketSize = 512;
inline constexpr int kMaxPacketSize = 32767;

enum class Token : quint8 {
    ReturnStatus = 0x79,
    ColMetadata = 0x81,
    Error = 0xAA,
    Info = 0xAB,
    ReturnValue = 0xAC,
    LoginAck = 0xAD,
    Row = 0xD1,
    EnvChange = 0xE3,
    Done = 0xFD,
    DoneProc = 0xFE,
    DoneInProc = 0xFF,
};

enum DoneStatus : quint16 {
    DoneFinal = 0x00,
    DoneMore = 0x01,
    DoneError = 0x02,
    DoneInXact = 0x04,
    DoneCount = 0x10,
    DoneAttention = 0x20,
};

// Current-command codes carried by DONE tokens.
enum class Command : quint16 {
    None = 0x00,
    Select = 0xC1,
    Insert = 0xC3,
    Delete = 0xC4,
    Update = 0xC5,
};

enum class EnvChange : quint8 {
    Database = 1,
    Language = 2,
    PacketSize = 4,
    Collation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
};

enum class DataType : quint8 {
    Null = 0x1F,
    Image = 0x22,
    Text = 0x23,
    Guid = 0x24,
    IntN = 0x26,
    DateN = 0x28,
    TimeN = 0x29,
    DateTime2N = 0x2A,
    DateTimeOffsetN = 0x2B,
    Int1 = 0x30,
    Bit = 0x32,
    Int2 = 0x34,
    Int4 = 0x38,
    DateTime4 = 0x3A,
    Float4 = 0x3B,
    Money = 0x3C,
    DateTime = 0x3D,
    Float8 = 0x3E,
    NText = 0x63,
    BitN = 0x68,
    DecimalN = 0x6A,
    NumericN = 0x6C,
    FloatN = 0x6D,
    MoneyN = 0x6E,
    DateTimeN = 0x6F,
    Money4 = 0x7A,
    Int8 = 0x7F,
    BigVarBinary = 0xA5,
    BigVarChar = 0xA7,
    BigBinary = 0xAD,
    BigChar = 0xAF,
    NVarChar = 0xE7,
    NChar = 0xEF,
};

// Maximum length that marks a (n)varchar(max) or varbinary(max) column: its values travel in chunks.
inline constexpr quint16 kMaxLengthPlp = 0xFFFF;
inline constexpr int kMaxInlineBytes = 8000;

// Chinese_PRC_CI_AS, the usual default of a Chinese SQL Server: locale 0x0804 (Chinese, PRC), case-,
// kana- and width-insensitive, version 0, no sort id. Its varchar data is in code page 936 (GBK);
// nvarchar data is UTF-16 whatever the collation.
inline constexpr quint8 kCollation[5] = {0x04, 0x08, 0xD0, 0x00, 0x00};

inline constexpr quint32 kTdsVersion74 = 0x74000004;
// TDS 7.3 (revision B), what SQL Server 2008 R2 answers to a client that asks for 7.4.
inline constexpr quint32 kTdsVersion73 = 0x730B0003;

} // namespace muhe::standin::tds
