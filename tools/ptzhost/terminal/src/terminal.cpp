// The parts of the terminal that are the same on every platform.
#include "terminal/terminal.h"
#include "terminal/bottom_line.h"

#include <cstdio>

namespace ptzhost {

int RawTerminal::width() const { return outputColumns(); }

void RawTerminal::showStatus(const std::string &status) {
    const int columns = width();
    const auto room = static_cast<std::size_t>(columns > 1 ? columns - 1 : 1);
    std::string line = status.substr(0, room);
    line.append(room - line.size(), ' ');
    std::fputs(("\r" + line).c_str(), stdout);
    std::fflush(stdout);
}

void RawTerminal::printLine(const std::string &line) {
    showStatus("");
    std::fputs(("\r" + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace ptzhost
