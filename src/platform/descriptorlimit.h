#pragma once

namespace muhe {

// Whether the process has no file descriptor left to open (EMFILE), or the system none (ENFILE):
// asked after an open failed, to tell that cause from the others.
bool descriptorLimitReached();

} // namespace muhe
