// The setup program's own file, held from the start of the run. The program may run from a folder
// that other programs of the person can write to (started straight from a download, say), so its
// copy in the install folder is read through a handle opened at the start rather than by its name,
// which another program could by then have put a file of its own at.
#pragma once

#include <cstdint>
#include <vector>

// Opens the program's own file for reading, shared for reading only: while it is held nobody can
// write it, rename it or delete it. Called first thing in the run.
void HoldOwnProgramFile();
// The whole of the held file; false when it is not held or cannot be read whole.
bool ReadOwnProgramFile(std::vector<std::uint8_t>* bytes);
