#pragma once

#include <QList>
#include <QString>

namespace muhe {

// A stretch of the notes text. Positions count every line break as one character, as a text
// document holding the notes as plain text does.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct NotesLink {
    TextRange range;
    QString url; // what opens in the browser
    friend bool operator==(const NotesLink&, const NotesLink&) = default;
};

// The release notes as the notes box shows them: the text with one "\n" per line break, the
// stretches set in bold, and the web addresses that become links.
struct UpdateNotes {
    QString text;
    QList<TextRange> bold;
    QList<NotesLink> links;
};

// Lines longer than kMaxNotesLine characters are broken, at the last blank within that length
// (the blank stays at the line's end) or, without one, at that length: the text of the box stays
// whole and readable, and no line is so long that laying it out holds up the window.
inline constexpr qsizetype kMaxNotesLine = 1000;
QString breakLongLines(const QString& text, qsizetype maxLine = kMaxNotesLine);

// Bold goes, line by line, to the first whole-word occurrence in the whole text of a line that
// equals "增加：", "优化：" or "修正：" (3 characters) or "未知" (2 characters), and of a line that
// contains "正式版发布！" (14 characters from where the line's text is found, whatever its length).
UpdateNotes layOutNotes(const QString& content);

// Web addresses: http:// or https:// or www. up to the first blank, non-ASCII character or
// character that cannot stand in an address, without trailing punctuation. Other schemes are
// left as text, so that the notes cannot open files or programs.
QList<NotesLink> findWebAddresses(const QString& text);

} // namespace muhe
