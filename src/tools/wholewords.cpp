#include "tools/wholewords.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <numeric>
#include <vector>

namespace muhe {

namespace {

// The search runs over the text with a mark put wherever a word character meets one that is not
// (the text's ends count as not): a word, marked the same way on its own, then matches exactly
// where it occurs as a whole word. The symbols are the UTF-16 code units and the mark.
constexpr char32_t kMark = 0x10000;
constexpr qsizetype kRoot = 0;

// Gives `take(symbol, end)` each symbol of the marked form of `text`, `end` being the text
// position after the last character given so far; stops where `take` returns false.
template <typename Take> void forEachMarkedSymbol(QStringView text, Take&& take)
{
    bool previousIsWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool isWord = isWordCharacter(text[i]);
        if (isWord != previousIsWord && !take(kMark, i))
            return;
        if (!take(char32_t(text[i].unicode()), i + 1))
            return;
        previousIsWord = isWord;
    }
    if (previousIsWord)
        take(kMark, text.size());
}

// Aho-Corasick over the marked words: the trie of them, and for each node the longest proper
// suffix of its path that is a node too and the longest that ends a word. While the text is
// read, a word found once is stepped over from then on, so each word costs its length once.
class WordAutomaton {
public:
    explicit WordAutomaton(const QStringList& words);
    QList<qsizetype> firstOccurrences(const QString& text);

private:
    static quint64 edge(qsizetype node, char32_t symbol) { return (quint64(node) << 17) | symbol; }
    qsizetype child(qsizetype node, char32_t symbol) const { return m_children.value(edge(node, symbol), -1); }
    qsizetype addChild(qsizetype node, char32_t symbol);
    void linkSuffixes();
    // The first word on the chain of node, m_output[node], ... that is not found yet, or the root.
    qsizetype firstUnfound(qsizetype node);

    QHash<quint64, qsizetype> m_children;
    std::vector<qsizetype> m_parent{-1};
    std::vector<char32_t> m_symbol{0};
    std::vector<qsizetype> m_depth{0};
    std::vector<qsizetype> m_length{-1}; // of the word that ends at the node, in characters; -1 if none
    std::vector<qsizetype> m_fail;
    std::vector<qsizetype> m_output;
    std::vector<qsizetype> m_foundAt;
    std::vector<qsizetype> m_nextUnfound; // a node on the chain up to the first word not found yet
    std::vector<qsizetype> m_nodeOfWord;
    qsizetype m_unfound = 0;
};

WordAutomaton::WordAutomaton(const QStringList& words)
{
    m_nodeOfWord.reserve(words.size());
    for (const QString& word : words) {
        qsizetype node = kRoot;
        forEachMarkedSymbol(word, [&](char32_t symbol, qsizetype) {
            node = addChild(node, symbol);
            return true;
        });
        if (node != kRoot && m_length[node] < 0) {
            m_length[node] = word.size();
            ++m_unfound;
        }
        m_nodeOfWord.push_back(node);
    }
    linkSuffixes();
}

qsizetype WordAutomaton::addChild(qsizetype node, char32_t symbol)
{
    const quint64 key = edge(node, symbol);
    const auto known = m_children.constFind(key);
    if (known != m_children.cend())
        return *known;
    const auto added = qsizetype(m_parent.size());
    m_children.insert(key, added);
    m_parent.push_back(node);
    m_symbol.push_back(symbol);
    m_depth.push_back(m_depth[node] + 1);
    m_length.push_back(-1);
    return added;
}

void WordAutomaton::linkSuffixes()
{
    // A node's suffix comes from its parent's, so shallower nodes go first (a counting sort).
    const auto nodes = qsizetype(m_parent.size());
    const qsizetype deepest = *std::max_element(m_depth.begin(), m_depth.end());
    std::vector<qsizetype> firstOfDepth(deepest + 2, 0);
    for (const qsizetype depth : m_depth)
        ++firstOfDepth[depth + 1];
    std::partial_sum(firstOfDepth.begin(), firstOfDepth.end(), firstOfDepth.begin());
    std::vector<qsizetype> byDepth(nodes);
    for (qsizetype node = 0; node < nodes; ++node)
        byDepth[firstOfDepth[m_depth[node]]++] = node;

    m_fail.assign(nodes, kRoot);
    m_output.assign(nodes, kRoot);
    for (const qsizetype node : byDepth) {
        if (m_depth[node] < 2)
            continue;
        const char32_t symbol = m_symbol[node];
        qsizetype suffix = m_fail[m_parent[node]];
        qsizetype next = child(suffix, symbol);
        while (next < 0 && suffix != kRoot) {
            suffix = m_fail[suffix];
            next = child(suffix, symbol);
        }
        const qsizetype fail = next < 0 ? kRoot : next;
        m_fail[node] = fail;
        m_output[node] = m_length[fail] >= 0 ? fail : m_output[fail];
    }
    m_foundAt.assign(nodes, -1);
    m_nextUnfound.resize(nodes);
    for (qsizetype node = 0; node < nodes; ++node)
        m_nextUnfound[node] = m_length[node] >= 0 ? node : m_output[node];
}

qsizetype WordAutomaton::firstUnfound(qsizetype node)
{
    qsizetype word = node;
    while (word != kRoot && (m_length[word] < 0 || m_foundAt[word] >= 0))
        word = m_nextUnfound[word];
    while (node != word) {
        const qsizetype next = m_nextUnfound[node];
        m_nextUnfound[node] = word;
        node = next;
    }
    return word;
}

QList<qsizetype> WordAutomaton::firstOccurrences(const QString& text)
{
    qsizetype state = kRoot;
    if (m_unfound > 0) {
        forEachMarkedSymbol(text, [&](char32_t symbol, qsizetype end) {
            qsizetype next = child(state, symbol);
            while (next < 0 && state != kRoot) {
                state = m_fail[state];
                next = child(state, symbol);
            }
            state = next < 0 ? kRoot : next;
            for (qsizetype word = firstUnfound(state); word != kRoot; word = firstUnfound(m_output[word])) {
                m_foundAt[word] = end - m_length[word];
                m_nextUnfound[word] = m_output[word];
                --m_unfound;
            }
            return m_unfound > 0;
        });
    }
    QList<qsizetype> found;
    found.reserve(qsizetype(m_nodeOfWord.size()));
    for (const qsizetype node : m_nodeOfWord)
        found.append(node == kRoot ? -1 : m_foundAt[node]);
    return found;
}

} // namespace

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

QList<qsizetype> firstWholeWordOccurrences(const QString& text, const QStringList& words)
{
    return WordAutomaton(words).firstOccurrences(text);
}

} // namespace muhe
