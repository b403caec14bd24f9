#pragma once

#include "tools/updatenotes.h"

class QTextEdit;

namespace muhe {

// Puts the release notes into the notes box as plain text, sets the bold stretches and makes the
// web addresses links, and puts the caret at the start.
void showReleaseNotes(QTextEdit* box, const UpdateNotes& notes);

} // namespace muhe
