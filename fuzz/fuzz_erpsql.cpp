// The T-SQL text of a batch or a prepared statement, as the ERP stand-in splits, lexes and
// translates it for SQLite. Input: the text as UTF-16 little-endian, as it arrives. The tokens
// must cover the text exactly, in order, so that it can be rebuilt.
#include "fuzzinput.h"

#include "batchparser.h"
#include "sqllexer.h"
#include "sqltranslator.h"

using namespace muhe;
using namespace muhe::standin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString sql = fuzz::utf16Of(data, size);

    const QList<SqlToken> tokens = lexSql(sql);
    qsizetype at = 0;
    for (const SqlToken& token : tokens) {
        FUZZ_CHECK(token.begin == at && token.end > token.begin && token.end <= sql.size());
        at = token.end;
        tokenText(sql, token, true);
        if (token.kind == SqlToken::Kind::Word || token.kind == SqlToken::Kind::QuotedName ||
            token.kind == SqlToken::Kind::String)
            unquotedName(sql, token);
        if (token.kind == SqlToken::Kind::String || token.kind == SqlToken::Kind::NString)
            stringValue(sql, token);
    }
    FUZZ_CHECK(at == sql.size());

    translateToSqlite(sql);
    parseBatch(sql);
    return 0;
}
