/*
 * Works out the next marks text from the mode and the current text alone, keeping no state between
 * calls.
 */
#include "dispatch/progressmarks.h"

namespace muhe {

QString NextMarks(int mode, const QString& marks)
{
    static const QChar kMarks[] = {QChar(u'●'), QChar(u'→'), QChar(u'○')};
    if (mode < 0 || mode > 2)
        return marks;
    const QChar own = kMarks[mode];
    for (int other = 0; other < 3; ++other) {
        if (other != mode && marks.contains(kMarks[other]))
            return QString(own);
    }
    // Five marks become six; six fall back to one.
    if (marks.size() < 6)
        return marks + own;
    return QString(own);
}

} // namespace muhe
