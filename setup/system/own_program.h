// The setup program's own file, held from the start of the run. The program may run from a folder
// that other programs of the person can write to (started straight from a download, say), so its
// copy in the install folder is read through a handle opened at the start rather than by its name,
// which another program could by then have put a file of its own at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "system/system_result.h"

// Opens the program's own file for reading, shared for reading only: while it is held nobody can
// write it, rename it or delete it. Called first thing in the run.
void HoldOwnProgramFile();
// The held file from its start, a piece at a time in order. Fails when it is not held or cannot be
// read whole, naming the step, and with "the reader stopped" when piece returned false.
SystemResult ReadOwnProgramFile(const std::function<bool(const std::uint8_t* data, std::size_t size)>& piece);
