/*
 * Counts present positions in a tree whose node i covers the i & -i positions ending at its own:
 * node 6 covers two, node 8 eight. reset() sizes the tree and sets the first step of the search,
 * so it comes before the other calls.
 */
#include "ui/presenceindex.h"

namespace muhe {

void PresenceIndex::reset(qsizetype size)
{
    m_tree.assign(static_cast<size_t>(size + 1), 0);
    m_tree.shrink_to_fit();
    // Every position present: each node counts the span it covers.
    for (qsizetype i = 1; i <= size; ++i)
        m_tree[static_cast<size_t>(i)] = static_cast<quint32>(i & -i);
    m_highestStep = 1;
    while (m_highestStep * 2 <= size)
        m_highestStep *= 2;
    if (size == 0)
        m_highestStep = 0;
}

// The position must still be present, or it is counted out twice. Of 8 positions, removing
// position 4 lowers nodes 5, 6 and 8.
void PresenceIndex::remove(qsizetype position)
{
    const auto size = static_cast<qsizetype>(m_tree.size()) - 1;
    for (qsizetype i = position + 1; i <= size; i += i & -i)
        --m_tree[static_cast<size_t>(i)];
}

qsizetype PresenceIndex::countBefore(qsizetype position) const
{
    qsizetype count = 0;
    for (qsizetype i = position; i > 0; i -= i & -i)
        count += m_tree[static_cast<size_t>(i)];
    return count;
}

// Descends by halved steps, skipping spans with too few present ones. With 5 positions and
// position 1 removed, rank 2 skips nodes 2 and 3 and gives position 3.
qsizetype PresenceIndex::findByRank(qsizetype rank) const
{
    const auto size = static_cast<qsizetype>(m_tree.size()) - 1;
    qsizetype position = 0;
    qsizetype remaining = rank + 1;
    for (qsizetype step = m_highestStep; step > 0; step /= 2) {
        const qsizetype next = position + step;
        if (next <= size && m_tree[static_cast<size_t>(next)] < remaining) {
            position = next;
            remaining -= m_tree[static_cast<size_t>(next)];
        }
    }
    return position; // the 1-based node position + 1, as a 0-based position
}

} // namespace muhe
