#pragma once

#include "tdsconstants.h"

#include <QByteArray>
#include <QByteArrayView>

namespace muhe::standin {

struct TdsMessage {
    tds::PacketType type = tds::PacketType::SqlBatch;
    QByteArray payload;
};

// A client's messages out of the bytes of its connection, with no socket: the bytes go in as
// they arrive; out come whole messages, each the payloads of its packets up to the one marked
// as its end, or a refusal. Refused, for good, are a packet whose length does not cover its
// header, a packet of another type within a message and a message over the size bound.
class TdsMessageAssembler {
public:
    static constexpr qsizetype kMaxMessageBytes = 128 * 1024 * 1024;

    enum class Step { Message, NeedMore, Refused };

    explicit TdsMessageAssembler(qsizetype maxMessageBytes = kMaxMessageBytes);

    void append(QByteArrayView bytes);
    // The next message when its last packet is in; else NeedMore (what is in is kept) or Refused.
    Step next(TdsMessage& message);
    // Bytes appended and not yet part of a message or of a message's packets taken so far.
    qsizetype buffered() const { return m_in.size() - m_start; }
    // At least how many more bytes next() needs after a NeedMore: the rest of the packet begun.
    qsizetype wanted() const;

private:
    qsizetype m_maxMessageBytes;
    QByteArray m_in;
    qsizetype m_start = 0;
    bool m_refused = false;
    bool m_begun = false; // a message's first packet is taken, its last one is not
    TdsMessage m_message;
};

} // namespace muhe::standin
