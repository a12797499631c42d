// What the tests of ptzhost as a process read in its output: the lines,
// and whether a text is there.
#ifndef KOVAX_TESTS_PTZHOST_OUTPUT_LINES_H
#define KOVAX_TESTS_PTZHOST_OUTPUT_LINES_H

#include <sstream>
#include <string>
#include <vector>

namespace ptzhosttest {

inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

inline bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

} // namespace ptzhosttest

#endif
