// Copying one open stream into another, for programs that are copied before they are run.
#pragma once

#include <cstdio>

// Copies the whole of source into destination, piece by piece, and closes both, on every path (the
// source too when there is no destination). True only when every byte of source was read and
// written and destination was then closed without error (an empty source gives an empty file);
// false when either stream is missing or a read, a write or the final close fails or falls short,
// so that a half-copied program is never taken for the whole.
bool CopyOpenFile(std::FILE* source, std::FILE* destination);
