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

// Bold goes, line by line, to the first whole-word occurrence in the whole text of a line that
// equals "增加：", "优化：" or "修正：" (3 characters) or "未知" (2 characters), and of a line that
// contains "正式版发布！" (14 characters from where the line's text is found, whatever its length).
UpdateNotes layOutNotes(const QString& content);

// Web addresses: http:// or https:// or www. up to the first blank, non-ASCII character or
// character that cannot stand in an address, without trailing punctuation. Other schemes are
// left as text, so that the notes cannot open files or programs.
QList<NotesLink> findWebAddresses(const QString& text);

} // namespace muhe
