#include "script_input.h"

namespace ptzhost {

// A console read returns on Ctrl-C and Ctrl-Break, and the main loop then
// sees the request.
std::ptrdiff_t readScriptChunk(std::FILE *file, char *buffer, std::size_t size, bool (*)() noexcept) {
    const std::size_t n = std::fread(buffer, 1, size, file);
    return n == 0 && std::ferror(file) != 0 ? -1 : static_cast<std::ptrdiff_t>(n);
}

} // namespace ptzhost
