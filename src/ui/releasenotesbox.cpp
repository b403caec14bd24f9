#include "ui/releasenotesbox.h"

#include <QTextCursor>
#include <QTextEdit>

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
    for (const TextRange& range : notes.bold) {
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
