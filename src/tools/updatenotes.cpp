#include "tools/updatenotes.h"

#include "tools/wholewords.h"

#include <QHash>
#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace muhe {

namespace {

bool canStandInAddress(QChar c)
{
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
        return false;
    return !QStringLiteral("<>\"{}|\\^`").contains(c);
}

// The length of "https://", "http://" or "www." (any case) when one starts at `at`, else 0.
qsizetype addressStartAt(const QString& text, qsizetype at)
{
    const char16_t first = text.at(at).toLower().unicode();
    if (first != u'h' && first != u'w')
        return 0;
    const QStringView rest = QStringView(text).sliced(at);
    for (const QLatin1String start : {QLatin1String("https://"), QLatin1String("http://"), QLatin1String("www.")}) {
        if (rest.startsWith(start, Qt::CaseInsensitive))
            return start.size();
    }
    return 0;
}

} // namespace

QString breakLongLines(const QString& text, qsizetype maxLine)
{
    QString broken;
    broken.reserve(text.size() + text.size() / maxLine + 1);
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype at = lineStart;
        while (lineEnd - at > maxLine) {
            // After the last blank within the length, else at the length.
            qsizetype cut = text.lastIndexOf(QLatin1Char(' '), at + maxLine - 1);
            cut = cut >= at ? cut + 1 : at + maxLine;
            broken += QStringView(text).mid(at, cut - at);
            broken += QLatin1Char('\n');
            at = cut;
        }
        broken += QStringView(text).mid(at, lineEnd - at);
        if (lineEnd < text.size())
            broken += QLatin1Char('\n');
        lineStart = lineEnd + 1;
    }
    return broken;
}

UpdateNotes layOutNotes(const QString& content)
{
    UpdateNotes notes;
    notes.text = content;
    notes.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    notes.text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    notes.text = breakLongLines(notes.text);

    const QString& text = notes.text;
    const qsizetype total = text.size();
    // Each emphasised line's text is looked for in the whole text; all of them in one pass, each
    // different text once, so that many keyword lines, equal or not, take no longer than one.
    QStringList words;
    QHash<QString, qsizetype> wordOf;
    struct Emphasis {
        qsizetype word;
        qsizetype length;
    };
    QList<Emphasis> emphases;
    const auto emphasise = [&](const QString& line, qsizetype length) {
        auto known = wordOf.constFind(line);
        if (known == wordOf.cend()) {
            known = wordOf.insert(line, words.size());
            words.append(line);
        }
        emphases.append({*known, length});
    };
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line == QStringLiteral("增加：") || line == QStringLiteral("优化：") || line == QStringLiteral("修正："))
            emphasise(line, 3);
        else if (line == QStringLiteral("未知"))
            emphasise(line, 2);
        else if (line.contains(QStringLiteral("正式版发布！")))
            emphasise(line, 14);
    }
    const QList<qsizetype> foundAt = firstWholeWordOccurrences(text, words);
    for (const Emphasis& emphasis : std::as_const(emphases)) {
        const qsizetype at = foundAt[emphasis.word];
        if (at >= 0)
            notes.bold.append(TextRange{at, std::min(emphasis.length, total - at)});
    }
    notes.links = findWebAddresses(text);
    return notes;
}

QList<NotesLink> findWebAddresses(const QString& text)
{
    // One pass: each position is looked at once, and an address found is stepped over whole.
    QList<NotesLink> links;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype found = at;
        const qsizetype startLength = addressStartAt(text, found);
        if (startLength == 0) {
            ++at;
            continue;
        }
        if (found > 0 && text.at(found - 1).unicode() < 0x80 && isWordCharacter(text.at(found - 1))) {
            at = found + 1; // inside a longer word, e.g. "xhttp://"
            continue;
        }
        qsizetype end = found;
        while (end < text.size() && canStandInAddress(text.at(end)))
            ++end;
        while (end > found && QStringLiteral(".,;:!?)]}'").contains(text.at(end - 1)))
            --end;
        if (end - found <= startLength) {
            at = found + startLength;
            continue;
        }
        const QString address = text.mid(found, end - found);
        const bool withScheme = text.at(found).toLower() == QLatin1Char('h');
        links.append(
            NotesLink{TextRange{found, end - found}, withScheme ? address : QStringLiteral("http://") + address});
        at = end;
    }
    return links;
}

} // namespace muhe
