// The bytes of a client's connection as the ERP stand-in's socket hands them over: packets
// checked and joined into messages, each message then read as its type says. The first byte
// picks the size bound of a message and how the rest is cut into reads; what comes out must not
// depend on the cut.
#include "erpmessage.h"
#include "tdspackets.h"

#include <QList>

using namespace muhe;
using muhe::standin::TdsMessage;
using muhe::standin::TdsMessageAssembler;

namespace {

struct Assembled {
    QList<TdsMessage> messages;
    TdsMessageAssembler::Step last = TdsMessageAssembler::Step::NeedMore;
    qsizetype buffered = 0;
};

// The stream handed over in reads of the sizes `cut` gives, the messages taken after each.
template <typename Cut> Assembled assemble(QByteArrayView stream, qsizetype maxBytes, Cut cut)
{
    TdsMessageAssembler assembler(maxBytes);
    Assembled out;
    for (qsizetype from = 0; from < stream.size();) {
        const qsizetype size = std::min(cut(), stream.size() - from);
        assembler.append(stream.sliced(from, size));
        from += size;
        TdsMessage message;
        while ((out.last = assembler.next(message)) == TdsMessageAssembler::Step::Message) {
            FUZZ_CHECK(message.payload.size() <= maxBytes);
            out.messages.append(message);
        }
    }
    out.buffered = assembler.buffered();
    if (out.last == TdsMessageAssembler::Step::NeedMore) {
        // What it asks for is the least that can help: one byte less still leaves it wanting,
        // once the packet's header is in.
        const qsizetype wanted = assembler.wanted();
        FUZZ_CHECK(wanted >= 1 && out.buffered + wanted <= 0xFFFF);
        if (out.buffered >= standin::tds::kHeaderSize) {
            assembler.append(QByteArray(wanted - 1, '\0'));
            TdsMessage message;
            FUZZ_CHECK(assembler.next(message) == TdsMessageAssembler::Step::NeedMore);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView stream = fuzz::bytesOf(data + 1, size - 1);
    const qsizetype maxBytes = (data[0] & 0x80) ? 1024 : TdsMessageAssembler::kMaxMessageBytes;
    const Assembled whole = assemble(stream, maxBytes, [&] { return stream.size(); });
    std::uint32_t state = data[0];
    const Assembled cut = assemble(stream, maxBytes, [&] {
        state = state * 1103515245u + 12345u;
        return qsizetype(1 + (state >> 16) % 300);
    });
    FUZZ_CHECK(cut.last == whole.last);
    FUZZ_CHECK(cut.messages.size() == whole.messages.size());
    for (qsizetype i = 0; i < whole.messages.size(); ++i) {
        FUZZ_CHECK(cut.messages[i].type == whole.messages[i].type);
        FUZZ_CHECK(cut.messages[i].payload == whole.messages[i].payload);
    }
    if (whole.last == TdsMessageAssembler::Step::NeedMore)
        FUZZ_CHECK(cut.buffered == whole.buffered);

    for (const TdsMessage& message : std::as_const(whole.messages))
        fuzz::readClientMessage(message.type, message.payload);
    return 0;
}
