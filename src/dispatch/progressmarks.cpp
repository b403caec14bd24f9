#include "dispatch/progressmarks.h"

namespace muhe {

QString NextMarks(int mode, const QString& marks)
{
    // Indexed by mode.
    static const QChar kMarks[] = {QChar(u'●'), QChar(u'→'), QChar(u'○')};
    if (mode < kStepMark || mode > kStoppedMark)
        return marks;
    const QChar own = kMarks[mode];
    for (int other = kStepMark; other <= kStoppedMark; ++other) {
        if (other != mode && marks.contains(kMarks[other]))
            return QString(own);
    }
    if (marks.size() < 6)
        return marks + own;
    return QString(own);
}

} // namespace muhe
