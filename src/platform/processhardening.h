#pragma once

#include <QString>

namespace muhe {

// Makes this process not dumpable: no core file is written when it crashes, and other processes
// of the same user cannot read its memory (ptrace, /proc/<pid>/mem). The programs hold the ERP
// and gateway passwords in many places (Qt strings, FreeTDS's and libcurl's buffers), so the
// whole process is kept out of dumps rather than a few pages. Call first thing in main. Returns
// an empty text, or why it could not be done.
QString keepSecretsOutOfCoreDumps();

} // namespace muhe
