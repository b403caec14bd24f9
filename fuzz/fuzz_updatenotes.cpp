// The release notes of the version file: the bold keywords and the web addresses that become
// links. Every range must lie inside the text the notes box holds, links in order and apart.
#include "fuzzinput.h"

#include "tools/updatenotes.h"

using namespace muhe;

namespace {

bool inside(const TextRange& range, qsizetype total)
{
    return range.start >= 0 && range.length > 0 && range.start + range.length <= total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const UpdateNotes notes = layOutNotes(QString::fromUtf8(fuzz::bytesOf(data, size)));
    const qsizetype total = notes.text.size();
    FUZZ_CHECK(!notes.text.contains(QLatin1Char('\r')));
    for (const TextRange& range : notes.bold)
        FUZZ_CHECK(inside(range, total));
    qsizetype previousEnd = 0;
    for (const NotesLink& link : notes.links) {
        FUZZ_CHECK(inside(link.range, total));
        FUZZ_CHECK(link.range.start >= previousEnd);
        previousEnd = link.range.start + link.range.length;
        const QString shown = notes.text.mid(link.range.start, link.range.length);
        FUZZ_CHECK(link.url == shown || link.url == QStringLiteral("http://") + shown);
        FUZZ_CHECK(link.url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                   link.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
        for (const QChar c : link.url)
            FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7F);
    }
    return 0;
}
