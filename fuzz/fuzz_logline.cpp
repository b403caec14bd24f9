// The lines of the daily journal and error log made from texts that came from outside (the
// queue row, the gateway, a driver): whatever a field holds, a line stays one line, its fields
// stay apart, and nothing is lost. Input: UTF-16 text whose U+001E characters split the fields.
// The same bytes, read back as a daily file in pieces of the sizes the first byte picks: every
// line is bounded, holds no line end and no leading mark, and a journal line read back and
// written again reads back the same.
#include "fuzzinput.h"

#include "app/dailylog.h"
#include "app/dailylogreader.h"
#include "dispatch/journal.h"
#include "dispatch/journallog.h"

#include <QStringList>

using namespace muhe;

namespace {

// Control characters a line may hold: the tabs between fields and the CR LF that ends it.
void checkOneLine(const QString& line, qsizetype tabs)
{
    FUZZ_CHECK(line.endsWith(QLatin1String("\r\n")));
    qsizetype tabsSeen = 0;
    for (qsizetype i = 0; i + 2 < line.size(); ++i) {
        const char16_t c = line.at(i).unicode();
        if (c == u'\t')
            ++tabsSeen;
        else
            FUZZ_CHECK(c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
    }
    FUZZ_CHECK(tabsSeen == tabs);
}

void checkReadBack(const std::uint8_t* data, std::size_t size)
{
    const qsizetype piece = size > 0 ? 1 + data[0] % 64 : 1;
    DailyLineSplitter splitter([](QStringView line) {
        FUZZ_CHECK(line.size() <= DailyLineSplitter::kMaxLineUnits);
        FUZZ_CHECK(!line.contains(QLatin1Char('\n')));
        FUZZ_CHECK(!line.startsWith(QChar(0xFEFF)));
        const std::optional<JournalLineView> parsed = parseJournalLine(line);
        if (!parsed)
            return;
        const JournalRow row = toJournalRow(*parsed);
        QString again = journalFileLine(row);
        again.chop(2);
        const std::optional<JournalLineView> reparsed = parseJournalLine(again);
        FUZZ_CHECK(reparsed && reparsed->kind == parsed->kind);
        FUZZ_CHECK(journalFileLine(toJournalRow(*reparsed)) == journalFileLine(row));
        (void)printableLogLine(line);
    });
    const char* bytes = reinterpret_cast<const char*>(data);
    for (std::size_t at = 0; at < size; at += static_cast<std::size_t>(piece))
        splitter.feed(bytes + at, std::min<qsizetype>(piece, static_cast<qsizetype>(size - at)));
    splitter.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = fuzz::utf16Of(data, size);
    QStringList fields = input.split(QChar(0x1E));
    while (fields.size() < 4)
        fields.append(QString());

    const JournalRow row = makeJournalRow(JournalKind::Failure, 1, QDateTime(QDate(2026, 6, 15), QTime(8, 0)),
                                          fields.at(0), fields.at(1), fields.at(2), fields.at(3));
    const QString journalLine = journalFileLine(row);
    checkOneLine(journalLine, 6);
    FUZZ_CHECK(journalLine.size() >=
               fields.at(0).size() + fields.at(1).size() + fields.at(2).size() + fields.at(3).size());

    const QString errorLine =
        errorLogLine(QDateTime(QDate(2026, 6, 15), QTime(8, 0)), 0, -1, QStringLiteral("S_10001"), input);
    checkOneLine(errorLine, 0);

    checkReadBack(data, size);
    return 0;
}
