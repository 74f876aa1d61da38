// Copying one open stream into another, for programs that are copied before they are run.
#pragma once

#include <cstdio>

#include "system/system_result.h"

// Copies the whole of source into destination, piece by piece, and closes both, on every path (the
// source too when there is no destination). Done only when every byte of source was read and
// written and destination was then closed without error (an empty source gives an empty file).
// Fails when either stream is missing ("the source is not open", "the copy is not open") or at the
// first step that fails or falls short: "reading", "writing" or "closing the copy", with the Windows
// error behind it where there is one. A half-copied program is never taken for the whole.
SystemResult CopyOpenFile(std::FILE* source, std::FILE* destination);
