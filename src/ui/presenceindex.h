#pragma once

#include <QtGlobal>

#include <vector>

namespace muhe {

// Which positions of a fixed sequence are still present, as a Fenwick tree: removing one,
// counting the present ones before a position and finding the k-th present one each take
// O(log n). Starts with every position present.
class PresenceIndex {
public:
    void reset(qsizetype size);
    void clear() { reset(0); }
    void remove(qsizetype position);
    qsizetype countBefore(qsizetype position) const;
    // Position of the present one with `rank` present ones before it; `rank` must be below the
    // number of present positions.
    qsizetype findByRank(qsizetype rank) const;

private:
    std::vector<quint32> m_tree; // 1-based; m_tree[0] unused
    qsizetype m_highestStep = 0;
};

} // namespace muhe
