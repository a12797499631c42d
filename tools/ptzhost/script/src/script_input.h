// The script's bytes as they come: from a file, or from standard input,
// where the wait for the next line must not hide a stop request.
// script_input_posix.cpp, script_input_win32.cpp.
#ifndef PTZHOST_SCRIPT_SCRIPT_INPUT_H
#define PTZHOST_SCRIPT_SCRIPT_INPUT_H

#include <cstddef>
#include <cstdio>

namespace ptzhost {

// Up to size bytes: their count, 0 at the end, -1 on a read error or when
// stopRequested() turned true while waiting (it then says which).
std::ptrdiff_t readScriptChunk(std::FILE *file, char *buffer, std::size_t size, bool (*stopRequested)() noexcept);

} // namespace ptzhost

#endif
