/*
 * Overwrites one output line in place and blanks it on request. The text is not kept, only the
 * columns it covered, in a count for the whole process that show(), clear() and the forced-exit
 * handler share. The first two write through stdio, the handler past it.
 */
#include "terminal/bottom_line.h"

#include <csignal>
#include <cstdio>

namespace ptzhost {
namespace {

// The columns the shown line covers, 0 when none is shown; read by the
// handler of a forced exit.
volatile std::sig_atomic_t coveredColumns = 0;

// A constant array, because a signal handler must not allocate a string.
constexpr char blanks[] = "                                                                ";
constexpr std::size_t blanksLength = sizeof blanks - 1;

} // namespace

std::size_t BottomLine::room() {
    const int columns = outputColumns();
    return static_cast<std::size_t>(columns > 1 ? columns - 1 : 1);
}

void BottomLine::show(const std::string &text) {
    std::string line = "\r";
    line.append(text, 0, room());
    const std::size_t covered = line.size() - 1;
    // Blank what a longer line before left behind.
    const auto before = static_cast<std::size_t>(coveredColumns);
    if (before > covered) {
        line.append(before - covered, ' ');
    }
    std::fputs(line.c_str(), stdout);
    // Without a newline, a line-buffered stdout would hold the text back.
    std::fflush(stdout);
    // Does not shrink until a clear: 10 columns, then a text of 4, writes 6 blanks and keeps 10.
    coveredColumns = static_cast<std::sig_atomic_t>(covered > before ? covered : before);
}

void BottomLine::clear() {
    if (coveredColumns == 0) {
        return;
    }
    std::string line = "\r";
    line.append(static_cast<std::size_t>(coveredColumns), ' ');
    line += '\r';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    coveredColumns = 0;
}

bool BottomLine::shown() const noexcept { return coveredColumns != 0; }

void clearBottomLineNow(void *) noexcept {
    auto left = static_cast<std::size_t>(coveredColumns);
    if (left == 0) {
        return;
    }
    // Zeroed before the writes, so a later clear() finds nothing left to blank.
    coveredColumns = 0;
    writeOutputNow("\r", 1);
    while (left > 0) {
        const std::size_t n = left < blanksLength ? left : blanksLength;
        writeOutputNow(blanks, n);
        left -= n;
    }
    writeOutputNow("\r", 1);
}

} // namespace ptzhost
