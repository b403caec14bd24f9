#include "ui/releasenotesbox.h"

#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <utility>

namespace muhe {

void showReleaseNotes(QTextEdit* box, const UpdateNotes& notes)
{
    box->setPlainText(notes.text);
    QTextCursor cursor(box->document());
    // One edit block: the document is laid out once after the last format, not after each one,
    // so that notes full of addresses show at once.
    cursor.beginEditBlock();
    const auto select = [&cursor](const TextRange& range) {
        cursor.setPosition(int(range.start));
        cursor.setPosition(int(range.start + range.length), QTextCursor::KeepAnchor);
    };
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Equal keyword lines give the same stretch once each; one format is enough.
    QList<TextRange> boldRanges = notes.bold;
    std::sort(boldRanges.begin(), boldRanges.end(), [](const TextRange& a, const TextRange& b) {
        return std::pair(a.start, a.length) < std::pair(b.start, b.length);
    });
    boldRanges.erase(std::unique(boldRanges.begin(), boldRanges.end()), boldRanges.end());
    for (const TextRange& range : std::as_const(boldRanges)) {
        select(range);
        cursor.mergeCharFormat(bold);
    }
    QTextCharFormat linkFormat;
    linkFormat.setAnchor(true);
    linkFormat.setForeground(Qt::blue);
    linkFormat.setFontUnderline(true);
    for (const NotesLink& link : notes.links) {
        linkFormat.setAnchorHref(link.url);
        select(link.range);
        cursor.mergeCharFormat(linkFormat);
    }
    cursor.endEditBlock();
    box->moveCursor(QTextCursor::Start);
}

} // namespace muhe
