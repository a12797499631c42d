#include "script_input.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ptzhost {
namespace {

// How long one look at standard input lasts before the stop request is
// asked again: a signal that lands just before poll() is seen within it.
constexpr int inputSliceMs = 50;

} // namespace

std::ptrdiff_t readScriptChunk(std::FILE *file, char *buffer, std::size_t size, bool (*stopRequested)() noexcept) {
    if (file != stdin) {
        const std::size_t n = std::fread(buffer, 1, size, file);
        return n == 0 && std::ferror(file) != 0 ? -1 : static_cast<std::ptrdiff_t>(n);
    }
    // Standard input unbuffered, with read() alone: stdio would block in a
    // second read to fill its buffer.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        if (stopRequested != nullptr && stopRequested()) {
            return -1;
        }
        const int rc = ::poll(&p, 1, inputSliceMs);
        if (rc < 0 && errno != EINTR) {
            return -1;
        }
        if (rc > 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, size);
            if (n >= 0 || errno != EINTR) {
                return n;
            }
        }
    }
}

} // namespace ptzhost
