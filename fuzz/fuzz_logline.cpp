// The lines of the daily journal and error log made from texts that came from outside (the
// queue row, the gateway, a driver): whatever a field holds, a line stays one line, its fields
// stay apart, and nothing is lost. Input: UTF-16 text whose U+001E characters split the fields.
#include "fuzzinput.h"

#include "app/dailylog.h"
#include "dispatch/journal.h"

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
    return 0;
}
