#pragma once

#include <QString>

namespace muhe {

// The modes of the progress marks of the status bar, each with its mark.
inline constexpr int kStepMark = 0;    // "●": a polling step
inline constexpr int kWaitingMark = 1; // "→": waiting for the next polling step
inline constexpr int kStoppedMark = 2; // "○": the service is off

// How many whole seconds apart the worker's timekeeping (WorkerTick) adds a mark: while it waits
// for its next polling step, and otherwise (switched off, a row read, the gateway failed).
inline constexpr int kWaitingMarkSeconds = 9;
inline constexpr int kMarkSeconds = 2;

// The next progress marks: a mode adds its mark up to six, and starts again at one mark when the
// text is full or holds another mode's mark. Any other mode leaves the text as it is.
QString NextMarks(int mode, const QString& marks);

} // namespace muhe
