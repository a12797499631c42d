// The common VISCA command set as a controller written apart from camsim
// sends it: plain byte strings and the replies they must get, in groups
// that each run on a camera of their own. The order inside a group
// matters (a mode before what it allows, a value written before it is
// read back).
#ifndef CAMSIM_TESTS_REFERENCE_TABLE_H
#define CAMSIM_TESTS_REFERENCE_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

namespace camsimtest {

enum class Expect {
    done,    // 90 4y FF, then 90 5y FF on the same socket
    refused, // 90 4y FF, then 90 6y 41 FF (not executable)
    answer,  // an inquiry: 90 50, dataBytes bytes, FF (and `replies` exactly, when given)
    replies, // exactly `replies`, one message each
};

struct Step {
    std::string name;
    std::string message;
    Expect expect = Expect::done;
    std::size_t dataBytes = 0;
    std::vector<std::string> replies;
    // It completes on arrival, so its completion may take seconds.
    bool travels = false;
};

struct StepGroup {
    std::string name;
    std::vector<Step> steps;
};

const std::vector<StepGroup> &referenceGroups();

} // namespace camsimtest

#endif
