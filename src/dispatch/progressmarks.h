#pragma once

#include <QString>

namespace muhe {

// The progress marks of the status bar: mode 0 "●" (a polling step), 1 "→" (waiting to poll),
// 2 "○" (stopped). A mode adds its mark up to six, and starts again at one mark when the text
// is full or holds another mode's mark. Any other mode leaves the text as it is.
QString NextMarks(int mode, const QString& marks);

} // namespace muhe
