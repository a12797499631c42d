// Drives a camsim::Chain on the virtual clock: messages go in at given
// moments, and every reply comes out with the moment it leaves.
#ifndef CAMSIM_TESTS_CHAIN_SUPPORT_H
#define CAMSIM_TESTS_CHAIN_SUPPORT_H

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "visca/hex.h"

namespace camsimtest {

using Bytes = std::vector<std::uint8_t>;

struct Step {
    std::uint64_t atMs;
    Bytes message;
};

// "2000: 90 41 FF", so that a failing case reads like the line.
inline std::string timed(std::uint64_t atMs, const Bytes &bytes) {
    return std::to_string(atMs) + ": " + visca::hexBytes(bytes);
}

// Moves the chain on to t, handing each reply that falls due on the way
// to onReply at its moment.
template <class OnReply>
void drainTo(camsim::Chain &chain, std::uint64_t t, OnReply &&onReply) {
    while (const auto next = chain.nextEventMs()) {
        if (*next > t) {
            break;
        }
        chain.advanceTo(*next);
        while (const auto r = chain.takeDue(*next)) {
            onReply(*r);
        }
    }
    chain.advanceTo(t);
}

// Feeds the steps in order and collects every reply up to untilMs.
inline std::vector<std::string> run(camsim::Chain &chain, const std::vector<Step> &steps,
                                    std::uint64_t untilMs) {
    std::vector<std::string> replies;
    const auto drainTo = [&](std::uint64_t t) {
        camsimtest::drainTo(chain, t, [&](const camsim::TimedReply &r) {
            const auto v = r.message.view();
            replies.push_back(timed(r.atMs, Bytes(v.begin(), v.end())));
        });
    };
    for (const Step &step : steps) {
        drainTo(step.atMs);
        chain.receive(step.atMs, step.message);
        drainTo(step.atMs);
    }
    drainTo(untilMs);
    return replies;
}

// A table case: messages at their moments to a chain, and every reply it
// gives up to untilMs.
struct Case {
    const char *name;
    camsim::ChainOptions options;
    std::vector<Step> steps;
    std::uint64_t untilMs;
    std::vector<std::string> replies;
};

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The case's name as a test name: letters and digits, the rest '_'.
inline std::string caseName(const char *text) {
    std::string name = text;
    for (char &ch : name) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

// Bytes of a 16-bit value as four nibbles 0p 0q 0r 0s, appended.
inline void appendNibbles(Bytes &bytes, std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0x0F));
    }
}

} // namespace camsimtest

#endif
