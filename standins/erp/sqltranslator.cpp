/*
 * Rewrites T-SQL into text that SQLite accepts, copying tokens unchanged except for a few forms of
 * the dialect. run() walks the tokens once and keeps the parenthesis depth. TOP has to move from
 * the start of a query to its end: takeTop() stores the limit under the current depth in m_limits,
 * and flushLimit() writes it where the query at that depth ends.
 */
#include "sqltranslator.h"

namespace muhe::standin {

using Kind = SqlToken::Kind;

SqlTranslator::SqlTranslator(const QString& text, const QList<SqlToken>& tokens)
    : m_text(text)
    , m_tokens(tokens)
{}

QString SqlTranslator::run(qsizetype from, qsizetype to)
{
    QString out;
    // The 16 spare characters leave room for a short LIMIT; an empty range must not index the
    // tokens.
    out.reserve((to > from ? m_tokens[to - 1].end - m_tokens[from].begin : 0) + 16);
    int depth = 0;
    for (qsizetype i = from; i < to; ++i) {
        const SqlToken& t = m_tokens[i];
        const QString word = tokenText(m_text, t, true);
        if (t.kind == Kind::Symbol && word == u"(") {
            ++depth;
        } else if (t.kind == Kind::Symbol && word == u")") {
            // Written before the parenthesis is copied and while `depth` is still the inner one:
            // "(select top 5 a from t)" becomes "(select a from t LIMIT 5)".
            flushLimit(out, depth);
            --depth;
        } else if (t.kind == Kind::Symbol && word == u";" && depth == 0) {
            flushLimit(out, 0);
        } else if (t.kind == Kind::Word && word == u"select") {
            out += tokenText(m_text, t);
            // Goes on after the last token taken. Without a TOP that is SELECT itself, so nothing
            // is skipped.
            i = takeTop(i, to, depth, out);
            continue;
        } else if (t.kind == Kind::NString) {
            out += tokenText(m_text, t).mid(1);
            continue;
        } else if (t.kind == Kind::GlobalVariable) {
            // "@@ROWCOUNT" becomes tds_global('rowcount').
            out += QStringLiteral("tds_global('%1')").arg(word.mid(2).toLower());
            continue;
        } else if (isDboPrefix(i, to)) {
            ++i; // the dot as well
            continue;
        } else if (t.kind == Kind::Word && word == u"isnull" && nextSignificantIs(i, to, u"(")) {
            // The parenthesis shows that the word is a function call; other uses are copied
            // unchanged.
            out += QStringLiteral("ifnull");
            continue;
        } else if (t.kind == Kind::Word && word == u"max" && isMaxLength(i, to)) {
            // SQLite takes only numbers as type sizes; the result types read -1 as (max).
            out += QStringLiteral("-1");
            continue;
        }
        out += tokenText(m_text, t);
    }
    // Queries that end with the text have no closing token to trigger the limit. Deeper levels
    // come first in case a parenthesis was left open.
    for (int d = depth; d >= 0; --d)
        flushLimit(out, d);
    return out;
}

qsizetype SqlTranslator::nextSignificant(qsizetype i, qsizetype to) const
{
    for (++i; i < to; ++i) {
        if (m_tokens[i].significant())
            return i;
    }
    // `to` means that none was found, so callers compare with it before they use the index.
    return to;
}

bool SqlTranslator::nextSignificantIs(qsizetype i, qsizetype to, QStringView symbol) const
{
    const qsizetype j = nextSignificant(i, to);
    return j < to && tokenText(m_text, m_tokens[j]) == symbol;
}

bool SqlTranslator::isMaxLength(qsizetype i, qsizetype to) const
{
    // Tells the size in "nvarchar(max)" from the aggregate in "max(price)", where an opening
    // parenthesis follows the word. The scans below then look backwards for "(" and the type name.
    if (!nextSignificantIs(i, to, u")"))
        return false;
    qsizetype open = i;
    while (open > 0 && !m_tokens[--open].significant()) {
    }
    if (open == i || tokenText(m_text, m_tokens[open]) != u"(")
        return false;
    qsizetype type = open;
    while (type > 0 && !m_tokens[--type].significant()) {
    }
    if (type == open || m_tokens[type].kind != Kind::Word)
        return false;
    const QString name = tokenText(m_text, m_tokens[type], true);
    return name == u"nvarchar" || name == u"varchar" || name == u"varbinary";
}

bool SqlTranslator::isDboPrefix(qsizetype i, qsizetype to) const
{
    const SqlToken& t = m_tokens[i];
    if (!((t.kind == Kind::Word || t.kind == Kind::QuotedName) && unquotedName(m_text, t).toLower() == u"dbo"))
        return false;
    if (i + 1 >= to || tokenText(m_text, m_tokens[i + 1]) != u".")
        return false;
    // In "sales.dbo.orders" a dot comes before dbo, so the prefix stays.
    return i == 0 || tokenText(m_text, m_tokens[i - 1]) != u".";
}

// After SELECT: drops "TOP n" / "TOP (n)" (keeping ALL or DISTINCT) and remembers the limit for
// the end of the enclosing query. Returns the index of the last token consumed.
qsizetype SqlTranslator::takeTop(qsizetype select, qsizetype to, int depth, QString& out)
{
    qsizetype j = nextSignificant(select, to);
    QString keep;
    if (j < to && m_tokens[j].kind == Kind::Word) {
        const QString w = tokenText(m_text, m_tokens[j], true);
        if (w == u"distinct" || w == u"all") {
            // "select distinct top 5 a" becomes "select distinct a". If no TOP follows, `keep` is
            // dropped and run() copies the word itself.
            keep = u' ' + tokenText(m_text, m_tokens[j]);
            j = nextSignificant(j, to);
        }
    }
    if (j >= to || tokenText(m_text, m_tokens[j], true) != u"top")
        return select;
    qsizetype k = nextSignificant(j, to);
    bool parenthesised = false;
    if (k < to && tokenText(m_text, m_tokens[k]) == u"(") {
        parenthesised = true;
        k = nextSignificant(k, to);
    }
    // Other expressions after TOP are left as they stand, since returning `select` takes nothing.
    if (k >= to || (m_tokens[k].kind != Kind::Number && m_tokens[k].kind != Kind::Variable))
        return select;
    const QString limit = tokenText(m_text, m_tokens[k]);
    if (parenthesised) {
        k = nextSignificant(k, to);
        if (k >= to || tokenText(m_text, m_tokens[k]) != u")")
            return select;
    }
    if (!m_limits.contains(depth))
        m_limits.insert(depth, limit);
    out += keep;
    return k;
}

void SqlTranslator::flushLimit(QString& out, int depth)
{
    const auto it = m_limits.constFind(depth);
    if (it == m_limits.cend())
        return;
    out += QStringLiteral(" LIMIT ") + it.value();
    // Removed once written, so that a later subquery at the same depth does not inherit the limit.
    m_limits.erase(it);
}

QString translateToSqlite(const QString& sql)
{
    const QList<SqlToken> tokens = lexSql(sql);
    // The range covers all tokens; an empty text gives an empty result.
    return SqlTranslator(sql, tokens).run(0, tokens.size());
}

} // namespace muhe::standin
