// The release notes of the version file: the bold keywords and the web addresses that become
// links. Every range must lie inside the text the notes box holds, links in order and apart; on
// short notes the one-pass search for the keyword lines finds what a search for each line finds.
#include "fuzzinput.h"

#include "tools/updatenotes.h"
#include "tools/wholewords.h"

#include <QStringList>

using namespace muhe;

namespace {

bool inside(const TextRange& range, qsizetype total)
{
    return range.start >= 0 && range.length > 0 && range.start + range.length <= total;
}

// The first whole-word occurrence of `word`, one occurrence after the other.
qsizetype searchedFor(const QString& text, const QString& word)
{
    for (qsizetype at = text.indexOf(word); at >= 0 && !word.isEmpty(); at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        const bool startsClean = at == 0 || !isWordCharacter(text.at(at - 1)) || !isWordCharacter(text.at(at));
        const bool endsClean =
            end == text.size() || !isWordCharacter(text.at(end)) || !isWordCharacter(text.at(end - 1));
        if (startsClean && endsClean)
            return at;
    }
    return -1;
}

// Every line of the text and a few pieces of it as words: they overlap, end one another and
// occur inside longer ones.
void checkWholeWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char('\n'));
    for (qsizetype from = 0; from + 4 <= text.size(); from += 7)
        words.append(text.mid(from, 1 + from % 5));
    const QList<qsizetype> found = firstWholeWordOccurrences(text, words);
    FUZZ_CHECK(found.size() == words.size());
    for (qsizetype i = 0; i < words.size(); ++i)
        FUZZ_CHECK(found[i] == searchedFor(text, words[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString content = QString::fromUtf8(fuzz::bytesOf(data, size));
    const UpdateNotes notes = layOutNotes(content);
    const qsizetype total = notes.text.size();
    // Long lines are broken, nothing of the text is lost or moved.
    for (const QStringView line : QStringView(notes.text).split(QLatin1Char('\n')))
        FUZZ_CHECK(line.size() <= kMaxNotesLine);
    QString joined = notes.text, original = content;
    joined.remove(QLatin1Char('\n'));
    original.remove(QLatin1Char('\r'));
    original.remove(QLatin1Char('\n'));
    FUZZ_CHECK(joined == original);
    if (total <= 2048) // the search for each word one by one takes long on long notes
        checkWholeWords(notes.text);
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
